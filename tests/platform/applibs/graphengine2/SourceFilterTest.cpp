// The media file source as a filter: the types it proposes, what reaches an export filter on
// the two streaming threads, seeking, and failures.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "GraphTestSupport.h"
#include "MediaFileProbe.h"
#include "MediaSourcePin.h"
#include "TestMedia.h"

using testmedia::Make;
using testmedia::Shared;

namespace {

// Two seconds of both streams: 50 pictures at 25 a second, and 96000 audio frames at 48 kHz in
// stereo, which are the counts the tests below expect. Make goes by the file name alone, so each
// test that asks for "av.mkv" has to pass this same string.
const char* kAv =
    "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i sine=f=440:r=48000:d=2 "
    "-ac 2 -c:v mpeg4 -q:v 5 -c:a pcm_s16le";

// Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value. After
// a failure the caller still gets null, with the source's own error text in the test log.
CMediaFileSource* Open(const std::string& path, const SMediaSourceOptions& options = {}) {
  std::string error;
  CMediaFileSource* f = CMediaFileSource::Create(path, options, error);
  EXPECT_NE(f, nullptr) << error;
  return f;
}

// Answers null for another format type or a format block that is too short, so a caller can use it
// as a condition, as the loop over the proposed types does, or assert on it first.
const VIDEOINFOHEADER2* Vih2(const CMediaType& mt) {
  return mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)
             ? reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)
             : nullptr;
}

// The two video headers keep their bitmap header at different offsets, so the format type decides
// where to read. A block that is too short leaves the result all zero, and the size checks then
// fail instead of reading past the end.
BITMAPINFOHEADER Bitmap(const CMediaType& mt) {
  BITMAPINFOHEADER bmi{};
  std::size_t at = mt.formattype == FORMAT_VideoInfo2 ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                                                      : offsetof(VIDEOINFOHEADER, bmiHeader);
  if (mt.cbFormat >= at + sizeof(bmi)) std::memcpy(&bmi, mt.pbFormat + at, sizeof(bmi));
  return bmi;
}

// Copies the header out and leaves it zero when the block is too short, so a missing audio type
// shows up as 0 channels and a rate of 0.
WAVEFORMATEX Wave(const CMediaType& mt) {
  WAVEFORMATEX w{};
  if (mt.cbFormat >= sizeof(w)) std::memcpy(&w, mt.pbFormat, sizeof(w));
  return w;
}

// Counts frames from the recorded byte sizes, at 2 bytes for each 16-bit sample: 192000 bytes in
// stereo are 48000 frames. The channel count divides, so it must not be 0.
std::int64_t AudioFrames(const CRecordingPin* pin, int channels) {
  std::int64_t bytes = 0;
  for (const auto& s : pin->samples) bytes += s.size;
  return bytes / (2 * channels);
}

// Compares times exactly, with no tolerance: each sample has to start at the very 100 ns unit
// where the one before it stopped, and the first at 0. Sample times count from the segment's
// start, so this holds after a seek too. A pin that received nothing does not pass.
bool Contiguous(const CRecordingPin* pin) {
  for (std::size_t i = 1; i < pin->samples.size(); ++i)
    if (pin->samples[i].start != pin->samples[i - 1].stop) return false;
  return !pin->samples.empty() && pin->samples[0].start == 0;
}

}  // namespace

TEST(MediaFileSource, ProposesVideoTypesInOrderWithSizeRateAndAspect) {
  const GUID order[] = {MEDIASUBTYPE_I420,  MEDIASUBTYPE_IYUV,   MEDIASUBTYPE_YV12,
                        MEDIASUBTYPE_YUY2,  MEDIASUBTYPE_UYVY,   MEDIASUBTYPE_RGB32,
                        MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_RGB555};
  // The 320x240 picture is 4:3, and its pixels are 4:3 as well, so it is shown at 16:9. The
  // proposed types must carry that shape, not the one that the pixel counts give.
  StComRef<CMediaFileSource> plain(
      Open(Make("anamorphic.mkv",
                "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -vf setsar=4/3 "
                "-c:v ffv1")));
  ASSERT_TRUE(plain && plain->VideoPin());
  EXPECT_EQ(plain->AudioPin(), nullptr);
  CMediaType mt;
  // Nine subtypes in two formats each make 18 types, with VIDEOINFOHEADER2 first in each pair.
  // Index 7, for example, is order[3], YUY2, in a plain VIDEOINFOHEADER.
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(plain->VideoPin()->GetMediaType(i, &mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    EXPECT_EQ(mt.subtype, order[i / 2]);
    EXPECT_EQ(mt.formattype, i % 2 == 0 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
    BITMAPINFOHEADER bmi = Bitmap(mt);
    EXPECT_EQ(bmi.biWidth, 320);
    EXPECT_EQ(bmi.biHeight, 240) << "positive: RGB rows bottom-up";
    EXPECT_EQ(bmi.biSizeImage, mt.lSampleSize);
    if (const VIDEOINFOHEADER2* v = Vih2(mt)) {
      // Times are in units of 100 ns: 10,000,000 / 25 = 400000 for a picture.
      EXPECT_EQ(v->AvgTimePerFrame, 400000);
      EXPECT_EQ(v->dwPictAspectRatioX, 16u);
      EXPECT_EQ(v->dwPictAspectRatioY, 9u);
    }
  }
  EXPECT_EQ(plain->VideoPin()->GetMediaType(18, &mt), VFW_S_NO_MORE_ITEMS);

  SMediaSourceOptions sized;
  sized.width = 176;
  sized.height = 144;
  sized.frameRate = 15;
  // The empty arguments work only because the file was made above: Make answers an existing file
  // without running ffmpeg.
  StComRef<CMediaFileSource> small(Open(Make("anamorphic.mkv", ""), sized));
  ASSERT_EQ(small->VideoPin()->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(Bitmap(mt).biWidth, 176);
  EXPECT_EQ(Bitmap(mt).biHeight, 144);
  // 10,000,000 / 15 is 666666.67, rounded up here. The aspect now comes from the requested size
  // with square pixels, 176:144 = 11:9, and no longer from the file's 16:9.
  EXPECT_EQ(Vih2(mt)->AvgTimePerFrame, 666667);
  EXPECT_EQ(Vih2(mt)->dwPictAspectRatioX, 11u);
  EXPECT_EQ(Vih2(mt)->dwPictAspectRatioY, 9u);
}

TEST(MediaFileSource, ProposesRequestedAudioFirstThenTheFilesThenCommonOnes) {
  SMediaSourceOptions asked;
  asked.audioRate = 22050;
  asked.audioChannels = 1;
  StComRef<CMediaFileSource> f(Open(Make("av.mkv", kAv), asked));
  ASSERT_TRUE(f->AudioPin());
  // The request leads, then the file's own 48 kHz stereo, then the common formats. The request
  // differs from all the others, so a source that ignored it would fail at index 0.
  const std::pair<DWORD, WORD> expect[] = {
      {22050, 1}, {48000, 2}, {48000, 1}, {44100, 2}, {44100, 1}};
  CMediaType mt;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(f->AudioPin()->GetMediaType(i, &mt), S_OK);
    WAVEFORMATEX w = Wave(mt);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(w.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w.wBitsPerSample, 16);
    EXPECT_EQ(w.nSamplesPerSec, expect[i].first) << i;
    EXPECT_EQ(w.nChannels, expect[i].second) << i;
    EXPECT_EQ(w.nBlockAlign, 2 * w.nChannels);
  }
}

TEST(MediaFileSource, DeliversBothStreamsToAnExporter) {
  // The video is shifted by 0.5 s, yet its samples have to be contiguous from 0, so the source
  // must also fill the time before the first picture. At 0.04 s each, the 51 samples expected
  // below reach 2.04 s and so cover the last picture.
  std::string late = Make(
      "late_video.mkv",
      "-f lavfi -i sine=f=440:r=48000:d=2 -itsoffset 0.5 -f lavfi "
      "-i testsrc2=size=160x120:rate=25:duration=1.5 -map 0:a -map 1:v -c:v ffv1 -c:a pcm_s16le");
  std::string videoOnly =
      Make("video_only.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1.2 -c:v ffv1");
  // The file has no audio stream, but with this option the source must still offer an audio pin;
  // the case expects 44.1 kHz stereo for as long as the video lasts.
  SMediaSourceOptions silent;
  silent.silentAudio = true;
  // Named for the 8 kHz file it is used with; the values are the format asked for. The source has
  // to convert both rate and channels: 1.5 s become 66150 stereo frames.
  SMediaSourceOptions eightK;
  eightK.audioRate = 44100;
  eightK.audioChannels = 2;
  SRecordingRules rgbOnly;  // as an exporter that takes 32-bit RGB in a VIDEOINFOHEADER only
  rgbOnly.videoSubtypes = {MEDIASUBTYPE_RGB32};
  // With both rules set, the first type that fits is number 11 in the source's order, RGB32 in a
  // VIDEOINFOHEADER, so connecting has to go on past the refused types before it.
  rgbOnly.videoInfo2 = false;
  SRecordingRules any;
  // Two more marks are used in the table: -2 frames means that the count is only compared with the
  // length at 25 pictures a second, and -1 seconds means that the length is taken from the source
  // itself.
  struct Case {
    std::string name, path;
    SMediaSourceOptions options;
    SRecordingRules rules;
    GUID subtype;
    int frames;          // -1: no video pin
    int rate, channels;  // 0: no audio pin
    double seconds;
  } cases[] = {
      {"pcm and mpeg4", Make("av.mkv", kAv), {}, any, MEDIASUBTYPE_I420, 50, 48000, 2, 2.0},
      {"variable rate",
       Make("vfr.mkv",  // 40 pictures over 2.1 s: a 0.5 s pause after picture 19
            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1.6 "
            "-vf setpts='(N/25+gte(N\\,20)*0.5)/TB' -fps_mode passthrough -c:v ffv1"),
       {},
       any,
       MEDIASUBTYPE_I420,
       52,
       0,
       0,
       2.1},
      {"rgb exporter", Make("av.mkv", kAv), {}, rgbOnly, MEDIASUBTYPE_RGB32, 50, 48000, 2, 2.0},
      {"later video", late, {}, any, MEDIASUBTYPE_I420, 51, 48000, 1, 2.0},  // pictures until 2.02
                                                                             // s
      {"silent audio", videoOnly, silent, any, MEDIASUBTYPE_I420, 30, 44100, 2, 1.2},
      {"8 kHz mono asked as 44.1 kHz stereo",
       Make("mono8k.wav", "-f lavfi -i sine=f=300:r=8000:d=1.5 -c:a pcm_s16le"), eightK, any,
       GUID_NULL, -1, 44100, 2, 1.5},
      {"5.1 to stereo",
       Shared("webm_vp9_854x480_opus51.webm"),
       {},
       any,
       MEDIASUBTYPE_I420,
       -2,
       48000,
       2,
       -1},
      {"mp3 with a cover", Shared("mp3_id3_cover.mp3"), {}, any, GUID_NULL, -1, 48000, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StComRef<CMediaFileSource> source(Open(c.path, c.options));
    ASSERT_TRUE(source);
    StComRef<CRecordingExportFilter> rec(new CRecordingExportFilter(c.rules));
    rec->AddRef();
    // Set before the run, since the filter writes its file from the first pause on. The cases
    // share one path, and nothing here reads the file back.
    rec->path = testmedia::Folder() + "/rec.out";
    SGraphRun run = RunGraph(source.Get(), rec.Get());
    EXPECT_EQ(run.event, EC_COMPLETE);
    // A pin must exist exactly when the case expects its stream. For the mp3 this means that the
    // cover picture must not turn into a video pin.
    EXPECT_EQ(source->VideoPin() != nullptr, c.frames != -1);
    EXPECT_EQ(source->AudioPin() != nullptr, c.rate != 0);
    double seconds = c.seconds > 0 ? c.seconds : source->Duration() / 1e7;
    if (source->VideoPin()) {
      ASSERT_EQ(run.videoConnect, S_OK);
      EXPECT_EQ(run.videoType.subtype, c.subtype);
      const CRecordingPin* v = rec->VideoIn();
      if (c.frames >= 0) {
        EXPECT_EQ(int(v->samples.size()), c.frames);
      } else {
        EXPECT_NEAR(double(v->samples.size()), seconds * 25, 2);
      }
      EXPECT_TRUE(Contiguous(v));
      // Nothing seeks during the run, so the pin hears of one segment only.
      EXPECT_EQ(v->newSegments, 1);
      EXPECT_TRUE(v->ended);
    }
    if (source->AudioPin()) {
      // Stops here if the pins did not connect, because the type read next would then describe
      // nothing.
      ASSERT_EQ(run.audioConnect, S_OK);
      WAVEFORMATEX w = Wave(run.audioType);
      EXPECT_EQ(int(w.nSamplesPerSec), c.rate);
      EXPECT_EQ(int(w.nChannels), c.channels);
      const CRecordingPin* a = rec->AudioIn();
      EXPECT_TRUE(Contiguous(a));
      EXPECT_TRUE(a->ended);
      // Within one frame of the file's length.
      EXPECT_NEAR(double(AudioFrames(a, c.channels)), seconds * c.rate, c.rate / 25.0);
    }
  }
}

TEST(MediaFileSource, LetterboxesAWideSourceIntoTheRequestedFrame) {
  SMediaSourceOptions box;
  box.width = 320;
  box.height = 240;
  StComRef<CMediaFileSource> source(
      Open(Make("white169.mkv", "-f lavfi -i color=c=white:s=320x180:r=25:d=0.2 -c:v ffv1"), box));
  StComRef<CRecordingExportFilter> rec(new CRecordingExportFilter());
  rec->AddRef();
  rec->path = testmedia::Folder() + "/box.out";
  SGraphRun run = RunGraph(source.Get(), rec.Get());
  EXPECT_EQ(run.event, EC_COMPLETE);
  const std::vector<BYTE>& y = rec->VideoIn()->firstFrame;
  // I420 holds a full luma plane and two chroma planes of a quarter each: 76800 + 2 * 19200 =
  // 115200 bytes. The check also guards the fixed indexes below, which read the luma plane at row
  // * 320 + column.
  ASSERT_EQ(y.size(), 320u * 240 * 3 / 2);
  // A 320 × 180 picture between bars of 30 rows; the type says 4:3.
  EXPECT_EQ(y[29 * 320 + 160], 16);
  // The bars take (240 - 180) / 2 = 30 rows each, so the picture fills rows 30 to 209. The four
  // probes sit on both sides of each edge, in the middle column. In video range black is 16 and
  // white 235; the white may be off by 2 after conversion.
  EXPECT_NEAR(y[30 * 320 + 160], 235, 2);
  EXPECT_NEAR(y[209 * 320 + 160], 235, 2);
  EXPECT_EQ(y[210 * 320 + 160], 16);
  ASSERT_NE(Vih2(run.videoType), nullptr);
  EXPECT_EQ(Vih2(run.videoType)->dwPictAspectRatioX, 4u);
  EXPECT_EQ(Vih2(run.videoType)->dwPictAspectRatioY, 3u);
}

TEST(MediaFileSource, AudioAfterAllVideoWithAnExporterThatHoldsAPinBack) {
  // The interleaving of the file does not matter to the source: each pin reads its own stream.
  // The exporter keeps either pin from running more than 0.2 s ahead of the other.
  for (const std::string& p : {testmedia::AudioAfterVideo(), Make("av.mkv", kAv)}) {
    SCOPED_TRACE(p);
    StComRef<CMediaFileSource> source(Open(p));
    SRecordingRules rules;
    // In 100 ns units this is 0.2 s. If one thread fed both pins, a held sample would also stop
    // the other pin, which the hold is waiting for, and the run would never complete.
    rules.holdAhead = 2'000'000;
    StComRef<CRecordingExportFilter> rec(new CRecordingExportFilter(rules));
    rec->AddRef();
    rec->path = testmedia::Folder() + "/held.out";
    SGraphRun run = RunGraph(source.Get(), rec.Get(), 30000);
    EXPECT_EQ(run.event, EC_COMPLETE);
    EXPECT_EQ(rec->VideoIn()->samples.size(), 50u);
    // Taken from the connected type because the two files differ: one has mono audio, the other
    // stereo. The number of frames is about 96000 for both, give or take one picture's time.
    int channels = Wave(run.audioType).nChannels;
    EXPECT_NEAR(double(AudioFrames(rec->AudioIn(), channels)), 96000.0, 1920.0);
  }
}

TEST(MediaFileSource, SeekingBeforeTheRunAndUnknownLengths) {
  StComRef<CMediaFileSource> source(Open(Make("av.mkv", kAv)));
  StComRef<IMediaSeeking> seeking;
  ASSERT_EQ(source->VideoPin()->QueryInterface(IID_IMediaSeeking,
                                               reinterpret_cast<void**>(seeking.Out())),
            S_OK);
  LONGLONG duration = 0, start = 10'000'000, stop = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 20'000'000);
  // Moves only the start, to 1 s; the stop position stays at the file's end. The seek goes through
  // the video pin, but the audio pin must follow it, as the halved frame count below shows.
  ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning),
            S_OK);
  StComRef<CRecordingExportFilter> rec(new CRecordingExportFilter());
  rec->AddRef();
  rec->path = testmedia::Folder() + "/seek.out";
  SGraphRun run = RunGraph(source.Get(), rec.Get());
  EXPECT_EQ(run.event, EC_COMPLETE);
  // Times run from the segment's start, which NewSegment announces.
  EXPECT_EQ(rec->VideoIn()->segmentStart, 10'000'000);
  // One second is left of the two: 25 pictures and about 48000 audio frames.
  EXPECT_EQ(rec->VideoIn()->samples.size(), 25u);
  EXPECT_TRUE(Contiguous(rec->VideoIn()));
  EXPECT_NEAR(double(AudioFrames(rec->AudioIn(), 2)), 48000.0, 1920.0);
  // Unlike the sample times, this position counts from the start of the file, so it ends at 2 s,
  // not at the 1 s that was played.
  ASSERT_EQ(seeking->GetCurrentPosition(&start), S_OK);
  EXPECT_EQ(start, 20'000'000);
  seeking->GetStopPosition(&stop);
  EXPECT_EQ(stop, 20'000'000);

  // The browser recording's header has no length: the source finds one by a scan.
  StComRef<CMediaFileSource> recorded(Open(Shared("webm_vfr_vp8_opus_mediarecorder.webm")));
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->VideoPin()->QueryInterface(IID_IMediaSeeking,
                                                 reinterpret_cast<void**>(seeking.Out())),
            S_OK);
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  StComRef<CRecordingExportFilter> rec2(new CRecordingExportFilter());
  rec2->AddRef();
  rec2->path = testmedia::Folder() + "/recorded.out";
  EXPECT_EQ(RunGraph(recorded.Get(), rec2.Get()).event, EC_COMPLETE);
  double position = 0;
  rec2->VideoIn()->GetPosition(&position);
  // The exporter's position is in seconds and the duration in 100 ns units, hence the division.
  EXPECT_NEAR(position, duration / 1e7, 0.1) << "progress ends at the length that was reported";
}

TEST(MediaFileSource, SeekingWhileRunningRestartsBothPins) {
  StComRef<CMediaFileSource> source(Open(Make("av.mkv", kAv)));
  SRecordingRules rules;
  // Slows the exporter so that the seek lands in the middle of the run: 50 video samples at 5 ms
  // each take at least 250 ms, and the seek comes after about 60 ms.
  rules.sampleDelayMs = 5;
  StComRef<CRecordingExportFilter> rec(new CRecordingExportFilter(rules));
  rec->AddRef();
  rec->path = testmedia::Folder() + "/reseek.out";
  // The graph is built by hand here because the test has to seek between Run and the wait for
  // completion.
  StComRef<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraph(nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(graph.Out())),
            S_OK);
  graph->AddFilter(source.Get(), u"source");
  graph->AddFilter(rec.Get(), u"export");
  ASSERT_EQ(graph->ConnectDirect(source->VideoOutput(), rec->VideoIn(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->AudioOutput(), rec->AudioIn(), nullptr), S_OK);
  StComRef<IMediaControl> control;
  StComRef<IMediaEvent> events;
  StComRef<IMediaSeeking> seeking;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.Out()));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.Out()));
  // Asks the audio pin this time. One seek through either pin must restart both, and the loop at
  // the end checks this on each.
  source->AudioOutput()->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.Out()));
  ASSERT_EQ(control->Run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  LONGLONG start = 5'000'000;
  EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning),
            S_OK);
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The pins' results are written on the streaming threads, so they are read only after the stop.
  control->Stop();
  for (const CRecordingPin* pin : {rec->VideoIn(), rec->AudioIn()}) {
    // One segment from the start of the run and one from the seek. How many samples came before
    // the seek depends on timing, so the counts are not checked, only where the last sample ends:
    // 20,000,000 - 5,000,000 = 15,000,000.
    EXPECT_EQ(pin->newSegments, 2);
    EXPECT_EQ(pin->segmentStart, 5'000'000);
    ASSERT_FALSE(pin->samples.empty());
    EXPECT_EQ(pin->samples.back().stop, 15'000'000) << "the rest of the file, from the new start";
  }
  graph->RemoveFilter(source.Get());
  graph->RemoveFilter(rec.Get());
}

TEST(MediaFileSource, FailuresNameTheFileOrReachTheGraph) {
  std::string error;
  EXPECT_EQ(CMediaFileSource::Create(testmedia::Folder() + "/nothing.mp4", {}, error), nullptr);
  // The message has to name the file, so that a user with several files can tell which one failed.
  EXPECT_NE(error.find("nothing.mp4"), std::string::npos);
  SMediaSourceOptions odd;
  odd.width = 320;  // a width without a height
  EXPECT_EQ(CMediaFileSource::Create(Make("av.mkv", kAv), odd, error), nullptr);

  // An exporter that refuses a sample ends the run with an error event, not a hang.
  StComRef<CMediaFileSource> source(Open(Make("av.mkv", kAv)));
  SRecordingRules rules;
  // Counted from 0, so five samples pass and the sixth is refused, when both pins are already
  // streaming.
  rules.failVideoAt = 5;
  StComRef<CRecordingExportFilter> rec(new CRecordingExportFilter(rules));
  rec->AddRef();
  rec->path = testmedia::Folder() + "/fail.out";
  EXPECT_EQ(RunGraph(source.Get(), rec.Get(), 20000).event, EC_ERRORABORT);
}
