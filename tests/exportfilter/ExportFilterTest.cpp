/*
 * Checks a DirectShow export filter by running it in a graph with a scripted source and an
 * exporter that records its calls in a log. A StreamScript says which type a stream offers and how
 * many samples it sends; tests then take the log, pick entries by prefix with Only and compare
 * them in order. Taking the log empties it, so a Take before a step drops what connecting wrote.
 * Where a test must decide when a stream ends, a Gate holds the source back and the test calls the
 * pins itself. A waited-for event is used up, so a later count finds only further ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ExportGraph.h"
#include "MediaTypes.h"
#include "com/ComMemory.h"
#include "com/ErrorInfo.h"
#include "dshow/Allocator.h"
#include "dshow/EventCodes.h"
#include "exportfilter/MediaFormat.h"
#include "exportfilter/PixelFormat.h"

using Log = std::vector<std::string>;

namespace {

// A check that nothing comes has to watch for a set time, so this one is kept short; the other is
// only an upper limit for an event that should come.
constexpr LONG kNoEventMs = 300;  // how long "no event" is watched for
constexpr LONG kEventMs = 10000;  // how long an expected event may take

// One offered type and a fixed number of samples, after which the stream ends by itself.
StreamScript Script(CMediaType type, int samples = 5) {
  StreamScript script;
  script.types.push_back(std::move(type));
  script.samples = samples;
  return script;
}

// The frame time is left at the helper's default of 400000 units of 100 ns, which the format tests
// below see as 25 fps.
StreamScript Video(int samples = 5) {
  return Script(VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240), samples);
}
StreamScript Audio(int samples = 3) {
  return Script(WaveType(WAVE_FORMAT_PCM, 44100, 2, 16), samples);
}

bool Contains(const Log& log, const std::string& entry) {
  return std::find(log.begin(), log.end(), entry) != log.end();
}

// The entries that begin with one of the prefixes, in order.
Log Only(const Log& log, std::initializer_list<const char*> prefixes) {
  // rfind with position 0 can match only at the very start, so a prefix found later in an entry
  // does not count.
  Log out;
  for (const std::string& entry : log)
    for (const char* prefix : prefixes)
      if (entry.rfind(prefix, 0) == 0) {
        out.push_back(entry);
        // One matching prefix is enough; without the break an entry that matches two of them would
        // be listed twice.
        break;
      }
  return out;
}

// ---- Formats derived from the proposed media types ----

struct VideoCase {
  const char* name;
  CMediaType type;
  // The format text as the log prints it; left empty in the tests where the type is refused and no
  // format is logged.
  std::string expected;
};

// Connects one graph per media type and compares the format the exporter was asked about, and then
// given, with the expected one.
TEST(VideoInputPin, DerivesTheFormatHandedToTheExporter) {
  // The height's sign sets the row order for RGB only: 240 is bottom-up and -240 top-down, while
  // YUY2, I420 and IYUV count as top-down for either sign. The rate is 10000000 / frame time
  // rounded to hundredths, so 333667 gives 29.97 and 417083 gives 23.98. The aspect is width /
  // height unless a VIDEOINFOHEADER2 states one: 720x480 gives 1.5, but 16:9 when the header says
  // so. An unknown subtype is still put to the exporter, as kPixelFormatNone.
  const VideoCase cases[] = {
      {"RGB24 bottom-up", VideoInfoType(MEDIASUBTYPE_RGB24, 320, 240),
       FormatVideo(320, 240, false, 25.0, kPixelFormatRGB24, 320.0 / 240.0)},
      {"RGB24 top-down", VideoInfoType(MEDIASUBTYPE_RGB24, 320, -240),
       FormatVideo(320, 240, true, 25.0, kPixelFormatRGB24, 320.0 / 240.0)},
      {"YUY2 positive height", VideoInfoType(MEDIASUBTYPE_YUY2, 320, 240),
       FormatVideo(320, 240, true, 25.0, kPixelFormatYUY2, 320.0 / 240.0)},
      {"YUY2 negative height", VideoInfoType(MEDIASUBTYPE_YUY2, 320, -240),
       FormatVideo(320, 240, true, 25.0, kPixelFormatYUY2, 320.0 / 240.0)},
      {"RGB32", VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240),
       FormatVideo(320, 240, false, 25.0, kPixelFormatRGB32, 320.0 / 240.0)},
      {"7R32", VideoInfoType(MEDIASUBTYPE_RGB32_D3D_DX7_RT, 320, 240),
       FormatVideo(320, 240, false, 25.0, kPixelFormatRGB32, 320.0 / 240.0)},
      {"I420", VideoInfoType(MEDIASUBTYPE_I420, 320, 240),
       FormatVideo(320, 240, true, 25.0, kPixelFormatIYUV, 320.0 / 240.0)},
      {"IYUV", VideoInfoType(MEDIASUBTYPE_IYUV, 320, 240),
       FormatVideo(320, 240, true, 25.0, kPixelFormatIYUV, 320.0 / 240.0)},
      {"333667", VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 333667),
       FormatVideo(320, 240, false, 29.97, kPixelFormatRGB32, 320.0 / 240.0)},
      {"666667", VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 666667),
       FormatVideo(320, 240, false, 15.00, kPixelFormatRGB32, 320.0 / 240.0)},
      {"417083", VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 417083),
       FormatVideo(320, 240, false, 23.98, kPixelFormatRGB32, 320.0 / 240.0)},
      {"VIH2 16:9", VideoInfo2Type(MEDIASUBTYPE_RGB32, 720, 480, 400000, 16, 9),
       FormatVideo(720, 480, false, 25.0, kPixelFormatRGB32, 16.0 / 9.0)},
      {"VIH 720x480", VideoInfoType(MEDIASUBTYPE_RGB32, 720, 480),
       FormatVideo(720, 480, false, 25.0, kPixelFormatRGB32, 1.5)},
      {"largest size", VideoInfoType(MEDIASUBTYPE_RGB32, 65535, -65535),
       FormatVideo(65535, 65535, true, 25.0, kPixelFormatRGB32, 1.0)},
      {"unknown subtype", VideoInfoType(MEDIASUBTYPE_PCM, 320, 240),
       FormatVideo(320, 240, true, 25.0, kPixelFormatNone, 320.0 / 240.0)},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExportGraph g(Script(c.type));
    ASSERT_EQ(g.ConnectVideo(), S_OK);
    const Log log = g.log.Take();
    // The exporter is asked first and set second, both times with the same format; a single entry
    // or a swapped pair fails here.
    EXPECT_EQ(Only(log, {"IsVideoFormatSupported", "SetVideoFormat"}),
              (Log{"IsVideoFormatSupported " + c.expected, "SetVideoFormat " + c.expected}));
  }
  // The plain quotient is 14.9999925, so 15.0 comes out only if the rounding is done.
  EXPECT_DOUBLE_EQ(FrameRateFromAvgTimePerFrame(666667), 15.0);
  EXPECT_DOUBLE_EQ(FrameRateFromAvgTimePerFrame(333667), 29.97);
}

// The rate the formats report stays rounded to hundredths; the exact one goes beside it.
TEST(VideoInputPin, HandsTheExactFrameRateBesideTheRoundedOne) {
  // 1001 / 24000 s is 417083.3 units and 1001 / 30000 s is 333666.7, so the whole-number frame
  // times stand for those fractions. 370000 is near no such rate and gives the reduced quotient
  // 10000000 / 370000 = 1000/37, which the rounded rate shows as 27.03.
  const struct {
    REFERENCE_TIME t;
    const char* exact;
    double rounded;
  } cases[] = {{417083, "24000/1001", 23.98},
               {333667, "30000/1001", 29.97},
               {400000, "25/1", 25.0},
               {370000, "1000/37", 27.03}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    ExportGraph g(Script(VideoInfoType(MEDIASUBTYPE_I420, 320, 240, c.t)));
    ASSERT_EQ(g.ConnectVideo(), S_OK);
    // The exact rate has to come before the format it belongs to, so the order of the two entries
    // is part of the check.
    EXPECT_EQ(Only(g.log.Take(), {"SetExactFrameRate", "SetVideoFormat"}),
              (Log{std::string("SetExactFrameRate ") + c.exact,
                   "SetVideoFormat " +
                       FormatVideo(320, 240, true, c.rounded, kPixelFormatIYUV, 320.0 / 240.0)}));
  }
}

// Each type here fails in the pin itself, before the exporter has a say.
TEST(VideoInputPin, RefusesTypesItCannotReadWithoutAskingTheExporter) {
  CMediaType noBlock = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240);
  // Drops the format block but leaves the major type, subtype and format type as they were, so
  // only the lost block can be the reason for the refusal.
  noBlock.ResetFormatBuffer();
  CMediaType wrongFormatType = VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240);
  // The block is still a full VIDEOINFOHEADER; only the label says otherwise, and the pin must go
  // by the label.
  wrongFormatType.formattype = FORMAT_WaveFormatEx;
  // The limits are tested right at their edge: a block one byte under its header's size, and 65536
  // in either direction, where 65535 still connects in the test above. A frame time of zero or
  // less gives no usable rate.
  const VideoCase cases[] = {
      {"VIDEOINFOHEADER block one byte short",
       VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 400000, sizeof(VIDEOINFOHEADER) - 1), ""},
      {"VIDEOINFOHEADER2 block one byte short",
       VideoInfo2Type(MEDIASUBTYPE_RGB32, 320, 240, 400000, 4, 3, sizeof(VIDEOINFOHEADER2) - 1),
       ""},
      {"no format block", noBlock, ""},
      {"not a video format type", wrongFormatType, ""},
      {"width beyond 16 bits", VideoInfoType(MEDIASUBTYPE_RGB32, 65536, 240), ""},
      {"height beyond 16 bits", VideoInfoType(MEDIASUBTYPE_RGB32, 320, -65536), ""},
      {"negative width", VideoInfoType(MEDIASUBTYPE_RGB32, -320, 240), ""},
      {"no frame time", VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, 0), ""},
      {"negative frame time", VideoInfoType(MEDIASUBTYPE_RGB32, 320, 240, -400000), ""},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExportGraph g(Script(c.type));
    EXPECT_TRUE(FAILED(g.ConnectVideo()));
    // An empty list proves that the refusal came without a question to the exporter, which would
    // have accepted.
    EXPECT_EQ(Only(g.log.Take(), {"IsVideoFormatSupported", "SetVideoFormat"}), Log{});
  }
}

TEST(AudioInputPin, AcceptsIntegerPcmOnly) {
  // The 16 bytes of a PCM format without its extra-size field hold every field read.
  for (ULONG bytes : {ULONG(sizeof(WAVEFORMATEX)), ULONG(16)}) {
    // The empty script leaves the video stream without a type, so the graph tests the audio pin
    // alone.
    ExportGraph g({}, Script(WaveType(WAVE_FORMAT_PCM, 48000, 1, 8, bytes)));
    ASSERT_EQ(g.ConnectAudio(), S_OK) << bytes;
    EXPECT_EQ(
        Only(g.log.Take(), {"IsAudioFormatSupported", "SetAudioFormat"}),
        (Log{"IsAudioFormatSupported 48000 Hz 1 ch 8 bits", "SetAudioFormat 48000 Hz 1 ch 8 bits"}))
        << bytes;
  }
  // The format block is good PCM; only the major type is wrong.
  CMediaType videoMajor = WaveType(WAVE_FORMAT_PCM, 44100, 2, 16);
  videoMajor.majortype = MEDIATYPE_Video;
  // Bits per sample sits in bytes 14 and 15 of the wave format, so 16 bytes are enough and 15 cut
  // the field in half. An extensible format is refused even when it describes 16-bit sound,
  // because only the plain PCM tag is taken.
  const struct {
    const char* name;
    CMediaType type;
  } refused[] = {
      {"IEEE float", WaveType(WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 32)},
      {"extensible", ExtensibleWaveType(44100, 2, 16)},
      {"bits per sample cut off", WaveType(WAVE_FORMAT_PCM, 44100, 2, 16, 15)},
      {"not audio", videoMajor},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ExportGraph g({}, Script(c.type));
    EXPECT_TRUE(FAILED(g.ConnectAudio()));
    EXPECT_EQ(Only(g.log.Take(), {"IsAudioFormatSupported", "SetAudioFormat"}), Log{});
  }
}

TEST(ExportInputPin, AFormatTheExporterRefusesDoesNotConnect) {
  ExportGraph g(Video(), Audio());
  // The recorder's answers are set before connecting, since the pins ask while they connect.
  g.filter->Recorder()->results.videoSupported = false;
  g.filter->Recorder()->results.audioSupported = false;
  EXPECT_TRUE(FAILED(g.ConnectVideo()));
  EXPECT_TRUE(FAILED(g.ConnectAudio()));
  // The prefix "Set" would also catch a format set after the refusal; the two questions are all
  // that may appear.
  EXPECT_EQ(Only(g.log.Take(), {"Is", "Set"}),
            (Log{"IsVideoFormatSupported " +
                     FormatVideo(320, 240, false, 25.0, kPixelFormatRGB32, 320.0 / 240.0),
                 "IsAudioFormatSupported 44100 Hz 2 ch 16 bits"}));
}

TEST(ExportFilter, WithoutAnExporterEverythingIsRefused) {
  // The pins and interfaces still exist without an exporter; it is the calls that need one that
  // fail.
  ExportGraph g(Video(), Audio(), /*withExporter=*/false);
  EXPECT_TRUE(FAILED(g.ConnectVideo()));
  EXPECT_TRUE(FAILED(g.ConnectAudio()));
  StComRef<IExportSettings> settings;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportSettings, settings.OutVoid()), S_OK);
  BYTE quality = 7;
  EXPECT_EQ(settings->SetQuality(50), E_FAIL);
  EXPECT_EQ(settings->GetQuality(&quality), E_FAIL);
  // A failed getter leaves the caller's variable alone, which the start value 7 makes visible.
  EXPECT_EQ(quality, 7);
  EXPECT_EQ(settings->SetVideoBitRate(1), E_FAIL);
  EXPECT_EQ(settings->SetAudioBitRate(1), E_FAIL);
  EXPECT_EQ(g.filter->Pause(), E_FAIL);
  // Stopping succeeds even so, as there is nothing to finish.
  EXPECT_EQ(g.filter->Stop(), S_OK);
}

// Walks the pins of a filter nobody has touched yet. If handing out the first pin made the
// enumerator think the pin list had changed, Next would fail and the list of names would come out
// short.
TEST(ExportFilter, OneEnumerationOfANewFilterReachesBothPins) {
  CallLog log;
  auto* filter = new CTestExportFilter(log);
  // The test's own reference, given back by the Release after the loop.
  filter->AddRef();
  std::vector<std::u16string> names;
  {
    // The inner block lets go of the enumerator before the filter's last reference held here is
    // released.
    StComRef<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
    IPin* pin = nullptr;
    // Asking for a single pin allows the fetched count to be null; the loop ends on any result but
    // S_OK.
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_INFO info{};
      pin->QueryPinInfo(&info);
      // QueryPinInfo hands out the filter with a reference added; without this release the filter
      // would outlive the test.
      if (info.pFilter) info.pFilter->Release();
      names.emplace_back(info.achName);
      pin->Release();
    }
  }
  filter->Release();
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Video In", u"Audio In"}));
}

// ---- Streaming through the graph ----

TEST(ExportFilter, ARunStartsFeedsCompletesOnceAndStops) {
  // Unequal lengths, so that the two streams reach their ends after different numbers of samples.
  ExportGraph g(Video(5), Audio(3));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  StComRef<IFileSinkFilter> sink;
  ASSERT_EQ(g.filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);
  ASSERT_EQ(sink->SetFileName(u"/tmp/out.mp4", nullptr), S_OK);
  // Throws away what connecting and naming the file logged, so the list below starts with the run.
  g.log.Take();

  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
  // Both pins ended, but the wait above took the one completion there may be.
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
  ASSERT_EQ(g.control->Stop(), S_OK);

  const Log log = g.log.Take();
  // The exporter learns the path and which streams exist before Start; inside it the output is
  // created first, then video and audio, and opened last, when both streams are known.
  EXPECT_EQ(Only(log, {"SetFileName", "SetHas", "Start", "Create", "video.Create", "audio.Create",
                       "OpenOutput"}),
            (Log{"SetFileName /tmp/out.mp4", "SetHasVideo true", "SetHasAudio true", "Start",
                 "CreateOutput /tmp/out.mp4", "CreateVideoStream", "video.Create",
                 "CreateAudioStream", "audio.Create", "OpenOutput", "Start -> true"}));
  EXPECT_TRUE(Contains(log, "EndVideo"));
  EXPECT_TRUE(Contains(log, "EndAudio"));
  // Only the last eight entries have a fixed order; before them the two streaming threads
  // interleave as they like.
  const Log tail(log.end() - 8, log.end());
  // The tags arrive before Stop. Stop flushes the streams, closes them and then the output, and
  // the stream objects go away only after the output is closed.
  EXPECT_EQ(tail, (Log{"SetTags 0", "Stop", "FlushStreams", "video.Close", "audio.Close",
                       "CloseOutput", "video.~", "audio.~"}));

  // Every sample went through uncopied, with its times in seconds.
  CRecordingExporter* exporter = g.filter->Recorder();
  EXPECT_EQ(exporter->videoWrites, 5);
  EXPECT_EQ(exporter->audioWrites, 3);
  // The same address at the source and at the exporter shows that the data was not copied on the
  // way.
  EXPECT_EQ(exporter->lastVideoData.load(), g.source->Video()->lastBuffer.load());
  EXPECT_EQ(exporter->lastAudioData.load(), g.source->Audio()->lastBuffer.load());
  // Samples last 0.040 s each, so the fifth video sample starts at 4 * 0.040 = 0.160 and the third
  // audio sample at 2 * 0.040 = 0.080.
  EXPECT_TRUE(Contains(log, "DeliverVideo 64 bytes 0.160-0.200"));
  EXPECT_TRUE(Contains(log, "DeliverAudio 64 bytes 0.080-0.120"));

  // A second run exports again: a new start and one more completion.
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
  ASSERT_EQ(g.control->Stop(), S_OK);
  // The recorder belongs to the filter and counts across runs: 5 + 5.
  EXPECT_EQ(exporter->videoWrites, 10);
  EXPECT_EQ(exporter->lateWrites, 0);
}

TEST(ExportInputPin, ANewMediaTypeOnASampleReachesTheExporterBeforeItsData) {
  StreamScript video = Video(3);
  // The hook may change each sample before it is sent; the index counts from 0, so this is the
  // second one.
  video.adjust = [](int index, IMediaSample* sample) {
    if (index != 1) return;
    CMediaType wider = VideoInfoType(MEDIASUBTYPE_RGB32, 352, 288);
    sample->SetMediaType(&wider);
  };
  ExportGraph g(std::move(video));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  g.log.Take();
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
  ASSERT_EQ(g.control->Stop(), S_OK);

  const std::string before = FormatVideo(320, 240, false, 25.0, kPixelFormatRGB32, 320.0 / 240.0);
  const std::string after = FormatVideo(352, 288, false, 25.0, kPixelFormatRGB32, 352.0 / 288.0);
  // The format is handed over before every sample, not just when it changes. The third sample is
  // given no type by the script and still goes under the new size, so the pin has to remember it.
  EXPECT_EQ(Only(g.log.Take(), {"SetVideoFormat", "DeliverVideo"}),
            (Log{"SetVideoFormat " + before, "DeliverVideo 64 bytes 0.000-0.040",
                 "SetVideoFormat " + after, "DeliverVideo 64 bytes 0.040-0.080",
                 "SetVideoFormat " + after, "DeliverVideo 64 bytes 0.080-0.120"}));
  AM_MEDIA_TYPE connection{};
  // The pin's connection type must follow the change too, not just the format given to the
  // exporter.
  ASSERT_EQ(g.filter->GetPin(0)->ConnectionMediaType(&connection), S_OK);
  VIDEOINFOHEADER info;
  // The size is checked before the copy, which would otherwise read past a shorter block.
  ASSERT_GE(connection.cbFormat, sizeof info);
  std::memcpy(&info, connection.pbFormat, sizeof info);
  EXPECT_EQ(info.bmiHeader.biWidth, 352);
  // ConnectionMediaType fills in a copy with a format block of its own, which the caller has to
  // free.
  FreeMediaType(connection);
}

// A type a sample carries that the pin cannot read leaves the last good format, and the
// samples go on; only data of a kind the pin cannot take (sound that is not PCM) is refused.
TEST(ExportInputPin, ASampleWithAnUnreadableNewTypeKeepsTheLastGoodFormat) {
  // Size and rate differ from the connected 320x240 or 44100 Hz in these types, so a wrongly
  // adopted one would show in the log.
  CMediaType noBlock = VideoInfoType(MEDIASUBTYPE_RGB32, 352, 288);
  noBlock.ResetFormatBuffer();
  CMediaType otherFormatType = VideoInfoType(MEDIASUBTYPE_RGB32, 352, 288);
  otherFormatType.formattype = FORMAT_WaveFormatEx;
  CMediaType noWave = WaveType(WAVE_FORMAT_PCM, 48000, 2, 16);
  noWave.ResetFormatBuffer();
  const std::string before = FormatVideo(320, 240, false, 25.0, kPixelFormatRGB32, 320.0 / 240.0);
  const std::string resized = FormatVideo(352, 288, false, 25.0, kPixelFormatRGB32, 352.0 / 288.0);
  const std::string sound = "44100 Hz 2 ch 16 bits";
  // A frame time of 0 is refused when connecting, but here the new size is taken and the old 25
  // fps stays. A block of 40 bytes is shorter than a VIDEOINFOHEADER, so nothing in it is used.
  // Float sound is readable but of the wrong kind, and that alone ends the stream.
  const struct {
    const char* name;
    bool video;
    CMediaType carried;
    std::string after;  // the format the later samples go under; empty: they are refused
  } cases[] = {
      {"a new size without a frame time", true, VideoInfoType(MEDIASUBTYPE_RGB32, 352, 288, 0),
       resized},
      {"a cut block", true, VideoInfoType(MEDIASUBTYPE_RGB32, 352, 288, 400000, 40), before},
      {"no block", true, noBlock, before},
      {"another format type", true, otherFormatType, before},
      {"a 16-byte wave format", false, WaveType(WAVE_FORMAT_PCM, 48000, 2, 16, 16),
       "48000 Hz 2 ch 16 bits"},
      {"no wave format", false, noWave, sound},
      {"float sound", false, WaveType(WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 32), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StreamScript stream = c.video ? Video(3) : Audio(3);
    stream.adjust = [&c](int index, IMediaSample* sample) {
      // SetMediaType takes a pointer to a type that is not const, so the shared case is copied
      // first.
      CMediaType carried(c.carried);
      if (index == 1) sample->SetMediaType(&carried);
    };
    // Each argument has its own condition and just one of them moves the stream, so the order in
    // which the arguments are evaluated does not matter.
    ExportGraph g(c.video ? std::move(stream) : StreamScript{},
                  c.video ? StreamScript{} : std::move(stream));
    ASSERT_EQ(c.video ? g.ConnectVideo() : g.ConnectAudio(), S_OK);
    g.log.Take();
    ASSERT_EQ(g.control->Run(), S_OK);
    // A refused sample aborts the graph instead of completing it, so the event to wait for depends
    // on the case.
    EXPECT_TRUE(g.WaitForEvent(c.after.empty() ? EC_ERRORABORT : EC_COMPLETE, kEventMs));
    ASSERT_EQ(g.control->Stop(), S_OK);

    const std::string set = c.video ? "SetVideoFormat " : "SetAudioFormat ";
    const std::string deliver = c.video ? "DeliverVideo 64 bytes " : "DeliverAudio 64 bytes ";
    // The first sample goes out before the new type arrives, so it is under the connected format
    // in every case.
    Log expected = {set + (c.video ? before : sound), deliver + "0.000-0.040"};
    // After a refusal neither the second nor the third sample may reach the exporter, and the list
    // stays at two entries.
    if (!c.after.empty())
      expected.insert(expected.end(), {set + c.after, deliver + "0.040-0.080", set + c.after,
                                       deliver + "0.080-0.120"});
    EXPECT_EQ(
        Only(g.log.Take(), {"SetVideoFormat", "SetAudioFormat", "DeliverVideo", "DeliverAudio"}),
        expected);
  }
}

// The pins take samples whatever the filter's state, flushing too, and leave it to the
// exporter to refuse them (the input pin base refuses them itself).
TEST(ExportInputPin, TakesSamplesInAnyStateAndWhileFlushingTheExporterDecides) {
  // The graph is never run; the test plays the source and calls Receive itself, so it controls the
  // filter's state at each sample.
  ExportGraph g(Video());
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  StComRef<IMemInputPin> input;
  ASSERT_EQ(g.filter->GetPin(0)->QueryInterface(IID_IMemInputPin, input.OutVoid()), S_OK);
  const StComRef<CMemAllocator> allocator =
      StComRef<CMemAllocator>::Share(new CMemAllocator("test allocator", nullptr, nullptr));
  // One buffer of 64 bytes, alignment 1, no prefix. The memory exists only after Commit, so
  // GetBuffer has to come after it.
  ALLOCATOR_PROPERTIES props{1, 64, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&props, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  StComRef<IMediaSample> sample;
  ASSERT_EQ(allocator->GetBuffer(sample.Out(), nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0, stop = 400000;
  sample->SetTime(&start, &stop);
  sample->SetActualDataLength(64);
  g.log.Take();

  EXPECT_EQ(input->Receive(sample.Get()), E_FAIL);  // stopped: no stream takes it
  // Pausing starts the export and makes the stream, which is why the same sample is taken from
  // here on.
  ASSERT_EQ(g.filter->Pause(), S_OK);
  ASSERT_EQ(g.filter->GetPin(0)->BeginFlush(), S_OK);
  EXPECT_EQ(input->Receive(sample.Get()), S_OK);
  ASSERT_EQ(g.filter->GetPin(0)->EndFlush(), S_OK);
  ASSERT_EQ(g.filter->Stop(), S_OK);
  // The refused sample is in the log as well: the pin passed it on and the refusal came from the
  // exporter.
  EXPECT_EQ(Only(g.log.Take(), {"DeliverVideo"}), (Log{"DeliverVideo 64 bytes 0.000-0.040 refused",
                                                       "DeliverVideo 64 bytes 0.000-0.040"}));
}

TEST(ExportInputPin, PositionIsTheLatestSampleTime) {
  StreamScript audio = Audio(3);
  audio.adjust = [](int index, IMediaSample* sample) {
    if (index == 1) sample->SetTime(nullptr, nullptr);  // no times: delivered at 0, no move
    if (index == 2) {                                   // stop before start: the start counts
      // 3 s and 1 s in units of 100 ns.
      REFERENCE_TIME start = 30000000, stop = 10000000;
      sample->SetTime(&start, &stop);
    }
  };
  ExportGraph g({}, std::move(audio));
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  g.log.Take();
  StComRef<IExportProgress> progress;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportProgress, progress.OutVoid()), S_OK);
  // Video is not connected here, so the filter answers with the audio pin's progress.
  EXPECT_EQ(progress.Get(), static_cast<IExportProgress*>(g.filter->AudioPin()));
  double position = -1;
  ASSERT_EQ(progress->GetPosition(&position), S_OK);
  // Connected but without a sample yet, the position is 0 and not an error.
  EXPECT_EQ(position, 0.0);
  EXPECT_EQ(progress->GetPosition(nullptr), E_POINTER);

  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
  ASSERT_EQ(g.control->Stop(), S_OK);
  // The odd times are delivered as they are: a sample without times as 0 to 0, and the reversed
  // one with its stop still before its start.
  EXPECT_EQ(Only(g.log.Take(), {"DeliverAudio"}),
            (Log{"DeliverAudio 64 bytes 0.000-0.040", "DeliverAudio 64 bytes 0.000-0.000",
                 "DeliverAudio 64 bytes 3.000-1.000"}));
  ASSERT_EQ(progress->GetPosition(&position), S_OK);
  // The reversed sample moves the position to the later of its two times, 3.0, and not to its stop
  // at 1.0.
  EXPECT_DOUBLE_EQ(position, 3.0);
}

// ---- Completion ----

TEST(ExportFilter, WithTwoPinsTheSecondEndCompletes) {
  // Declared before the graph, so it is destroyed after it; the source holds a pointer to the
  // gate.
  Gate videoGate;
  StreamScript video = Video(2);
  video.gate = &videoGate;
  ExportGraph g(std::move(video), Audio(2));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // Audio has ended; video is held back.
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
  // Lets the two video samples and their end through, which is the second end the filter waits
  // for.
  videoGate.Open();
  EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
}

TEST(ExportFilter, APinEndingTwiceCountsOnce) {
  Gate gate;  // never opened: the test ends the streams itself
  StreamScript video = Video(), audio = Audio();
  video.gate = audio.gate = &gate;
  ExportGraph g(std::move(video), std::move(audio));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  EXPECT_EQ(g.filter->VideoPin()->EndOfStream(), S_OK);
  EXPECT_EQ(g.filter->VideoPin()->EndOfStream(), S_OK);
  // Two ends from the same pin must not be taken for the ends of two pins; the audio is still
  // open.
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
  EXPECT_EQ(g.filter->AudioPin()->EndOfStream(), S_OK);
  EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
}

TEST(ExportFilter, AnExporterThatTakesTheEndOverCompletesThroughPinEnded) {
  Gate gate;
  StreamScript video = Video(), audio = Audio();
  video.gate = audio.gate = &gate;
  ExportGraph g(std::move(video), std::move(audio));
  // Makes the recorder answer that it will report the end of the video itself, so the pin's
  // EndOfStream does not count as one.
  g.filter->Recorder()->results.endVideo = true;
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  g.log.Take();
  g.filter->VideoPin()->EndOfStream();
  g.filter->AudioPin()->EndOfStream();
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
  // Both ends did reach the exporter; only the count of ended pins is held back.
  EXPECT_EQ(g.log.Take(), (Log{"EndVideo", "EndAudio"}));
  // The exporter's late report, made here by the test, supplies the missing end.
  g.filter->PinEnded(g.filter->VideoPin());
  EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
}

TEST(ExportFilter, AnEndLeftFromAStoppedRunDoesNotCompleteTheNext) {
  Gate gate;
  StreamScript video = Video(), audio = Audio();
  video.gate = audio.gate = &gate;
  ExportGraph g(std::move(video), std::move(audio));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // Just one of two pins ends, so the first run stops without a completion and leaves a
  // half-finished count.
  g.filter->VideoPin()->EndOfStream();
  ASSERT_EQ(g.control->Stop(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // If the video's end from the first run still counted, this one would complete the graph too
  // early.
  g.filter->AudioPin()->EndOfStream();
  EXPECT_EQ(g.CountEvents(EC_COMPLETE, kNoEventMs), 0);
  // The video has to end again in this run before the graph completes.
  g.filter->VideoPin()->EndOfStream();
  EXPECT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
}

// ---- Seeking and progress ----

TEST(ExportFilter, SeekingAndProgressBindToTheAudioPinWhenVideoIsNotConnected) {
  ExportGraph g(Video(), Audio());
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  StComRef<IMediaSeeking> seeking;
  ASSERT_EQ(g.filter->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), S_OK);
  // Asking for IMediaSeeking made the pass-through, bound to the pin connected at that moment.
  ASSERT_NE(g.filter->PassThru(), nullptr);
  EXPECT_EQ(g.filter->PassThru()->Pin(), static_cast<IPin*>(g.filter->AudioPin()));
  StComRef<IExportProgress> progress;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportProgress, progress.OutVoid()), S_OK);
  EXPECT_EQ(progress.Get(), static_cast<IExportProgress*>(g.filter->AudioPin()));

  // Connecting video later moves progress to it, but the pass-through stays.
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  StComRef<IMediaPosition> position;
  // The second seeking interface comes from the same pass-through, so asking for it after video is
  // connected must not bind it anew.
  ASSERT_EQ(g.filter->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
  EXPECT_EQ(g.filter->PassThru()->Pin(), static_cast<IPin*>(g.filter->AudioPin()));
  StComRef<IExportProgress> videoProgress;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportProgress, videoProgress.OutVoid()), S_OK);
  EXPECT_EQ(videoProgress.Get(), static_cast<IExportProgress*>(g.filter->VideoPin()));
}

// ---- Output path, settings, tags ----

TEST(ExportFilter, FileSinkKeepsThePathWholeOrRefusesIt) {
  // No stream is connected; the path is kept by the filter alone.
  ExportGraph g;
  StComRef<IFileSinkFilter> sink;
  ASSERT_EQ(g.filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);

  auto current = [&] {
    LPOLESTR path = nullptr;
    AM_MEDIA_TYPE mt;
    // Filled with a pattern first, so that zeros afterwards can only have been written by
    // GetCurFile.
    std::memset(static_cast<void*>(&mt), 0xAB, sizeof mt);
    EXPECT_EQ(sink->GetCurFile(&path, &mt), S_OK);
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&mt);
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof mt, [](BYTE b) { return b == 0; }));
    std::u16string text = path ? path : u"(null)";
    // The path comes in memory allocated for the caller, so each call has to free its own copy.
    CoTaskMemFree(path);
    return text;
  };
  // Before a name is set the path is an empty string, which the lambda tells apart from a null
  // pointer.
  EXPECT_EQ(current(), u"");

  EXPECT_EQ(sink->SetFileName(u"/tmp/vid\u00e9o \u97f3.mp4", nullptr), S_OK);
  EXPECT_EQ(current(), u"/tmp/vid\u00e9o \u97f3.mp4");
  // The exporter's side sees the path in UTF-8: the accented letter becomes two bytes and the
  // other character three.
  EXPECT_STREQ(g.filter->OutputPath(), "/tmp/vid\xc3\xa9o \xe9\x9f\xb3.mp4");

  // MAX_PATH is 260 and includes the terminator, so 259 single-byte characters are the longest
  // path that fits.
  const std::u16string fits(MAX_PATH - 1, u'a');
  EXPECT_EQ(sink->SetFileName(fits.c_str(), nullptr), S_OK);
  EXPECT_EQ(current(), fits);
  // 130 two-byte characters are 260 bytes in the system code page: one too many.
  const std::u16string tooLong(130, u'\u00e9');
  EXPECT_TRUE(FAILED(sink->SetFileName(tooLong.c_str(), nullptr)));
  // A refused path changes nothing: the earlier one is still there in full, with no cut version of
  // the new one.
  EXPECT_EQ(current(), fits);

  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(sink->GetCurFile(nullptr, nullptr), E_POINTER);
}

TEST(ExportFilter, SettingsReachTheExporterUnchanged) {
  ExportGraph g;
  StComRef<IExportSettings> settings;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportSettings, settings.OutVoid()), S_OK);
  BYTE quality = 0;
  ASSERT_EQ(settings->GetQuality(&quality), S_OK);
  // The quality before it is set.
  EXPECT_EQ(quality, 100);
  // Values past the usual range must come back as given: 150 is not cut to 100, and a bit rate
  // with all 32 bits set survives the way there and back.
  EXPECT_EQ(settings->SetQuality(150), S_OK);
  EXPECT_EQ(settings->SetVideoBitRate(0xFFFFFFFFu), S_OK);
  EXPECT_EQ(settings->SetAudioBitRate(128000), S_OK);
  DWORD video = 0, audio = 0;
  EXPECT_EQ(settings->GetQuality(&quality), S_OK);
  EXPECT_EQ(settings->GetVideoBitRate(&video), S_OK);
  EXPECT_EQ(settings->GetAudioBitRate(&audio), S_OK);
  EXPECT_EQ(quality, 150);
  EXPECT_EQ(video, 0xFFFFFFFFu);
  EXPECT_EQ(audio, 128000u);
  // Read from the exporter directly, which shows that the setting was not just kept in the filter.
  EXPECT_EQ(g.filter->Recorder()->GetAudioBitRate(), 128000);

  EXPECT_EQ(settings->GetQuality(nullptr), E_POINTER);
  EXPECT_EQ(settings->GetVideoBitRate(nullptr), E_POINTER);
  EXPECT_EQ(settings->GetAudioBitRate(nullptr), E_POINTER);
}

TEST(ExportFilter, SetTagKeepsOnePairPerNameAndHandsTheListOverAtStop) {
  ExportGraph g;
  StComRef<IExportTags> tags;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportTags, tags.OutVoid()), S_OK);
  EXPECT_EQ(tags->SetTag("title", "First"), S_OK);
  EXPECT_EQ(tags->SetTag("artist", "Someone"), S_OK);
  // Replaces the value but keeps the place, so title still comes before artist in the list at the
  // end.
  EXPECT_EQ(tags->SetTag("title", "Second"), S_OK);
  // An empty name, a null name and a null value are all accepted with S_OK and add nothing.
  EXPECT_EQ(tags->SetTag("", "ignored"), S_OK);
  EXPECT_EQ(tags->SetTag(nullptr, "ignored"), S_OK);
  EXPECT_EQ(tags->SetTag("album", nullptr), S_OK);
  // Asking for the recorder makes the exporter; without one, Stop would have nobody to give the
  // tags to.
  g.filter->Recorder();
  g.log.Take();
  EXPECT_EQ(g.filter->Stop(), S_OK);
  EXPECT_EQ(g.log.Take(), (Log{"SetTags 2", "Stop"}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Two pairs are left of the six calls.
  EXPECT_EQ(g.filter->Recorder()->tags, (Pairs{{"title", "Second"}, {"artist", "Someone"}}));
}

// ---- State changes ----

TEST(ExportFilter, StopBeforeAnyPauseAndTwiceFinishesNothing) {
  ExportGraph g;
  EXPECT_EQ(g.filter->Stop(), S_OK);
  EXPECT_EQ(g.log.Take(), Log{});  // no exporter was made for it
  g.filter->Recorder();
  EXPECT_EQ(g.filter->Stop(), S_OK);
  EXPECT_EQ(g.filter->Stop(), S_OK);
  // With an exporter but no start, each Stop passes on the tags and stops, and there are no
  // streams or output to flush or close.
  EXPECT_EQ(g.log.Take(), (Log{"SetTags 0", "Stop", "SetTags 0", "Stop"}));
}

TEST(ExportFilter, AFailedStartUndoesItselfAndFailsThePause) {
  ExportGraph g(Video(), Audio());
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  // Fails the last step of the start, when both streams already exist and have to be taken down
  // again.
  g.filter->Recorder()->results.openOutput = false;
  g.log.Take();
  EXPECT_EQ(g.filter->Pause(), E_FAIL);
  EXPECT_EQ(TakeErrorDescription(), "the export could not start");
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(g.filter->GetState(0, &state), S_OK);
  // The filter stays paused although Pause failed, so a Stop is still needed to bring it back.
  EXPECT_EQ(state, State_Paused);
  // The undo runs inside Start, before it returns false, and takes the same steps as a normal
  // stop, but without the tags. The path is empty because none was set.
  EXPECT_EQ(g.log.Take(),
            (Log{"SetFileName ", "SetHasVideo true", "SetHasAudio true", "Start", "CreateOutput ",
                 "CreateVideoStream", "video.Create", "CreateAudioStream", "audio.Create",
                 "OpenOutput", "Stop", "FlushStreams", "video.Close", "audio.Close", "CloseOutput",
                 "video.~", "audio.~", "Start -> false"}));
  // Pausing again from paused starts nothing.
  EXPECT_EQ(g.filter->Pause(), S_OK);
  EXPECT_EQ(g.filter->Stop(), S_OK);
  // The failed start has already closed its streams, so nothing is closed a second time.
  EXPECT_EQ(g.log.Take(), (Log{"SetTags 0", "Stop"}));
  // Through the graph the failure fails the run.
  EXPECT_TRUE(FAILED(g.control->Run()));
}

// A write that fails on a streaming thread (a full disk) is kept with its reason: the next
// questions on another thread fail with it as error information, the stop too, as the file is
// not complete; the next start begins afresh.
TEST(ExportFilter, AStreamingFailureReachesTheNextCallerWithItsReason) {
  ExportGraph g(Video(5), Audio(3));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  // Both the result and the reason are set, as the error code is expected to match the reason: a
  // full device becomes ERROR_DISK_FULL.
  g.filter->Recorder()->results.video.write = false;
  g.filter->Recorder()->results.video.writeFailure = "no space left on the output device";
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_ERRORABORT, kEventMs));

  StComRef<IExportProgress> progress;
  ASSERT_EQ(g.filter->QueryInterface(IID_IExportProgress, progress.OutVoid()), S_OK);
  double position = -1;
  EXPECT_EQ(progress->GetPosition(&position), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(TakeErrorDescription(), "no space left on the output device");
  // Asking for the position did not use the failure up; the stop reports it once more with the
  // same text.
  EXPECT_EQ(g.control->Stop(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(TakeErrorDescription(), "no space left on the output device");

  g.filter->Recorder()->results.video.write = true;
  // Starting again clears the kept failure, so the position and the stop succeed in this run.
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, kEventMs));
  EXPECT_EQ(progress->GetPosition(&position), S_OK);
  EXPECT_EQ(g.control->Stop(), S_OK);
}

TEST(ExportFilter, PinsAndIdentity) {
  ExportGraph g;
  EXPECT_EQ(g.filter->GetPinCount(), 2);
  // An index past the last pin or below zero gives null instead of a pin.
  EXPECT_EQ(g.filter->GetPin(2), nullptr);
  EXPECT_EQ(g.filter->GetPin(-1), nullptr);
  const struct {
    int index;
    const char16_t* name;
  } pins[] = {{0, u"Video In"}, {1, u"Audio In"}};
  for (const auto& p : pins) {
    LPWSTR id = nullptr;
    // QueryId allocates the string, and the caller frees it.
    ASSERT_EQ(g.filter->GetPin(p.index)->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), p.name);
    CoTaskMemFree(id);
    // A pin offers IStream exactly when its filter does; this one does not.
    void* stream = nullptr;
    EXPECT_EQ(g.filter->GetPin(p.index)->QueryInterface(IID_IStream, &stream), E_NOINTERFACE);
  }
  StComRef<IAMovieSetup> setup;
  ASSERT_EQ(g.filter->QueryInterface(IID_IAMovieSetup, setup.OutVoid()), S_OK);
  // S_FALSE and not an error: the call is allowed but does no registration.
  EXPECT_EQ(setup->Register(), S_FALSE);
  EXPECT_EQ(setup->Unregister(), S_FALSE);
}

}  // namespace
