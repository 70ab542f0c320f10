// Movies built through the Movie Toolbox alone, checked by outside readers.

#include "MovieTestSupport.h"

#include <cstring>

namespace {

using namespace qtmltest;

// Builds movie files through Movie Toolbox calls and checks the result from three sides.
// BuildMovie writes one video and one sound track and returns the exact bytes it fed in; the first
// test has mediainfo, ffmpeg and a stream probe read the file and compares the decoded bytes with
// those. The second test reopens such a file through the same calls, checks what reads back, and
// saves it again. The third leaves BuildMovie aside and walks through wrong arguments and calls
// made too late, checking the error codes. Its steps depend on order, since each one uses the
// state the last one left.
constexpr int kWidth = 64, kHeight = 48, kFrames = 10;
// Ten buffers of 4410 sample frames make 44100, exactly one second of sound.
constexpr int kRate = 44100, kBuffers = 10, kFramesPerBuffer = 4410;

// Returns a new handle that the caller must dispose. NewHandleClear zeroes it, so the fields not
// set here stay 0.
Handle ImageDescriptionHandle(CodecType codec, std::int16_t depth, int bytesPerPixel) {
  Handle h = NewHandleClear(sizeof(ImageDescription));
  auto* d = reinterpret_cast<ImageDescription*>(*h);
  d->idSize = sizeof(ImageDescription);
  d->cType = codec;
  d->spatialQuality = 512;
  d->width = kWidth;
  d->height = kHeight;
  // Resolution is 16.16 fixed point: 0x48 is 72, so this is 72 pixels an inch.
  d->hRes = d->vRes = 0x480000;
  d->dataSize = kWidth * kHeight * bytesPerPixel;
  d->frameCount = 1;
  d->depth = depth;
  // -1 means no colour table; the reopening test checks that it comes back as -1.
  d->clutID = -1;
  return h;
}

// Two channels of 16-bit samples, hence the 4 bytes per sample frame that BuildMovie counts with.
Handle SoundDescriptionHandle() { return SowtDescription(2, std::uint32_t(kRate)); }

struct BuiltMovie {
  std::vector<unsigned char> video;  // every frame, as added
  std::vector<unsigned char> audio;
};

// Video frames from 2.5 s at 25 frames a second, sound from 0 s.
BuiltMovie BuildMovie(const std::string& path, CodecType codec, std::int16_t depth,
                      int bytesPerPixel) {
  // The function returns a value, so it can't use ASSERT_*: a failed call is recorded and the
  // building goes on.
  BuiltMovie built;
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  Movie movie = nullptr;
  // The flags must allow replacing a file: the first test builds built.mov twice, and without the
  // delete flag the second creation would answer dupFNErr.
  EXPECT_EQ(CreateMovieFile(&spec, QTFourCC("KDWQ"), smSystemScript, std::int32_t(0x90000000u),
                            &ref, &movie),
            noErr);
  EXPECT_EQ(GetMovieTimeScale(movie), 600);

  // Track sides are 16.16 fixed point, hence the shifts by 16.
  Track vtrack = NewMovieTrack(movie, kWidth << 16, kHeight << 16, 0);
  // At 90000 ticks a second, a frame of 3600 ticks lasts 1/25 s.
  Media vmedia = NewTrackMedia(vtrack, VideoMediaType, 90000, nullptr, 0);
  EXPECT_EQ(GetMoviesError(), noErr);
  EXPECT_EQ(BeginMediaEdits(vmedia), noErr);
  Handle idesc = ImageDescriptionHandle(codec, depth, bytesPerPixel);
  const int frameBytes = kWidth * kHeight * bytesPerPixel;
  Handle frame = NewHandle(frameBytes);
  for (int f = 0; f < kFrames; ++f) {
    // The f * 31 term gives each frame different bytes (byte 0 is 0 in frame 0, 31 in frame 1, 23
    // in frame 9), so a swapped or repeated frame shows in the comparison.
    for (int i = 0; i < frameBytes; ++i) (*frame)[i] = char((i * 7 + f * 31) & 0xFF);
    built.video.insert(built.video.end(), *frame, *frame + frameBytes);
    // Starts at -1 because the first sample's time is 0; a call that left it unset would otherwise
    // pass.
    TimeValue at = -1;
    // Frames 0 and 5 are sync samples, the rest are flagged as not sync.
    EXPECT_EQ(AddMediaSample(vmedia, frame, 0, frameBytes, 3600, idesc, 1,
                             f % 5 ? mediaSampleNotSync : 0, &at),
              noErr);
    EXPECT_EQ(at, f * 3600);
  }
  EXPECT_EQ(EndMediaEdits(vmedia), noErr);
  EXPECT_EQ(GetMediaDuration(vmedia), kFrames * 3600);
  // First sample at 2.5 s: 1500 in the movie's time scale.
  EXPECT_EQ(InsertMediaIntoTrack(vtrack, 2500 * GetMovieTimeScale(movie) / 1000, 0,
                                 GetMediaDuration(vmedia), 0x10000),
            noErr);

  // A sound track has no size; its volume is 8.8 fixed point, so 0x100 is full volume.
  Track atrack = NewMovieTrack(movie, 0, 0, 0x100);
  // With the sample rate as time scale, one tick is one sample frame, so each sample below has
  // duration 1 and buffer 3 starts at 13230.
  Media amedia = NewTrackMedia(atrack, SoundMediaType, kRate, nullptr, 0);
  EXPECT_EQ(BeginMediaEdits(amedia), noErr);
  Handle sdesc = SoundDescriptionHandle();
  const int bufferBytes = kFramesPerBuffer * 4;
  Handle buffer = NewHandle(bufferBytes);
  for (int b = 0; b < kBuffers; ++b) {
    for (int i = 0; i < bufferBytes; ++i) (*buffer)[i] = char((i * 13 + b) & 0xFF);
    built.audio.insert(built.audio.end(), *buffer, *buffer + bufferBytes);
    TimeValue at = -1;
    EXPECT_EQ(AddMediaSample(amedia, buffer, 0, bufferBytes, 1, sdesc, kFramesPerBuffer, 0, &at),
              noErr);
    EXPECT_EQ(at, b * kFramesPerBuffer) << "buffers follow one another";
  }
  EXPECT_EQ(EndMediaEdits(amedia), noErr);
  EXPECT_EQ(InsertMediaIntoTrack(atrack, 0, 0, GetMediaDuration(amedia), 0x10000), noErr);

  std::int16_t resId = movieInDataForkResID;
  EXPECT_EQ(AddMovieResource(movie, ref, &resId, nullptr), noErr);
  // In units of 1/600 s, 2.5 s is 1500 and the 0.4 s of video is 240. The sound ends at 600, so
  // the video track sets the movie's length.
  EXPECT_EQ(GetMovieDuration(movie), 1500 + 240);
  EXPECT_EQ(CloseMovieFile(ref), noErr);
  DisposeMovie(movie);
  for (Handle h : {idesc, frame, sdesc, buffer}) DisposeHandle(h);
  return built;
}

class MovieWriterTest : public MovieTest {};

TEST_F(MovieWriterTest, OtherReadersPlayAMovieBuiltThroughTheCalls) {
  // decodeAs names the pixel layout already stored for the codec, so ffmpeg has no colours to
  // convert and the output can be compared byte for byte.
  struct Case {
    CodecType codec;
    std::int16_t depth;
    int bytesPerPixel;
    const char* tag;
    const char* decodeAs;
    const char* mediaInfoFormat;
  } cases[] = {{QTFourCC("raw "), 24, 3, "raw ", "rgb24", "RGB"},
               {QTFourCC("BGRA"), 32, 4, "BGRA", "bgra", "BGRA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::string path = PathOf("built.mov");
    BuiltMovie built = BuildMovie(path, c.codec, c.depth, c.bytesPerPixel);

    auto video = ProbeStream(path, "v:0");
    EXPECT_EQ(video["codec_name"], "rawvideo");
    EXPECT_EQ(video["codec_tag_string"], c.tag);
    EXPECT_EQ(video["width"], "64");
    EXPECT_EQ(video["height"], "48");
    EXPECT_EQ(video["nb_read_packets"], "10");
    // The start comes from the empty lead in the track, while the duration below counts the media
    // alone.
    EXPECT_EQ(video["start_time"], "2.500000");
    EXPECT_EQ(video["duration"], "0.400000");
    auto audio = ProbeStream(path, "a:0");
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "2");
    EXPECT_EQ(audio["duration_ts"], "44100");
    EXPECT_EQ(audio["start_time"], "0.000000");

    // The track lasts 2.9 s: an empty 2.5 s, then the 0.4 s of media.
    std::string info = RunCommand(
        "mediainfo "
        "--Output='Video;%Format%|%Source_FrameCount%|%Source_Delay%|%Source_Duration%|%Duration%' "
        "'" +
        path + "'");
    // Fields are format, frame count, delay, media duration and track duration, times in
    // milliseconds. The cut at the newline drops the line end that mediainfo prints.
    EXPECT_EQ(info.substr(0, info.find('\n')),
              std::string(c.mediaInfoFormat) + "|10|2500|400|2900");
    info =
        RunCommand("mediainfo --Output='Audio;%Format%|%SamplingCount%|%Duration%' '" + path + "'");
    EXPECT_EQ(info.substr(0, info.find('\n')), "PCM|44100|1000");

    // Every frame and sample decodes to the bytes that went in.
    std::string frames = RunCommand("ffmpeg -v error -i '" + path +
                                    "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt " +
                                    c.decodeAs + " - 2>/dev/null");
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the timing. Sizes are
    // compared first so that a short read shows as two numbers; for BGRA both should be 64 * 48 *
    // 4 * 10 = 122880.
    EXPECT_EQ(frames.size(), built.video.size());
    EXPECT_TRUE(frames == std::string(built.video.begin(), built.video.end()));
    std::string samples =
        RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
    EXPECT_EQ(samples.size(), built.audio.size());
    EXPECT_TRUE(samples == std::string(built.audio.begin(), built.audio.end()));
  }
}

TEST_F(MovieWriterTest, ReopenedMovieReadsBackAndSavesToTheSameBytes) {
  std::string path = PathOf("again.mov");
  BuildMovie(path, QTFourCC("BGRA"), 32, 4);
  std::vector<unsigned char> before = ReadFile(path);

  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0, resId = 0;
  // Write permission is needed because UpdateMovieResource later saves through this same
  // reference.
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdWrPerm), noErr);
  Movie movie = nullptr;
  // Starts at 1 so that the 0 expected below has to come from the call.
  Boolean changed = 1;
  ASSERT_EQ(NewMovieFromFile(&movie, ref, &resId, nullptr, 1, &changed), noErr);
  EXPECT_EQ(resId, movieInDataForkResID);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(GetMovieTrackCount(movie), 2);
  // Track indexes start at 1 and follow the order of creation: video, then sound.
  Media vmedia = GetTrackMedia(GetMovieIndTrack(movie, 1));
  Media amedia = GetTrackMedia(GetMovieIndTrack(movie, 2));
  OSType type = 0;
  GetMediaHandlerDescription(vmedia, &type, nullptr, nullptr);
  EXPECT_EQ(type, VideoMediaType);
  EXPECT_EQ(GetMediaSampleCount(vmedia), kFrames);
  // Sound is counted in sample frames, not in the buffers added: 44100, not 10.
  EXPECT_EQ(GetMediaSampleCount(amedia), kBuffers * kFramesPerBuffer);
  EXPECT_EQ(GetMediaDuration(vmedia), kFrames * 3600);
  EXPECT_EQ(GetMediaTimeScale(amedia), kRate);
  EXPECT_EQ(GetTrackDuration(GetMovieIndTrack(movie, 1)), 1500 + 240);
  // The description reads back native-endian, as it was given.
  Handle desc = NewHandle(0);
  GetMediaSampleDescription(vmedia, 1, desc);
  // The handle began empty, so the call must have resized it. This has to hold before the bytes
  // are read as an ImageDescription.
  ASSERT_EQ(GetHandleSize(desc), Size(sizeof(ImageDescription)));
  auto* d = reinterpret_cast<ImageDescription*>(*desc);
  EXPECT_EQ(d->cType, QTFourCC("BGRA"));
  EXPECT_EQ(d->width, kWidth);
  EXPECT_EQ(d->depth, 32);
  EXPECT_EQ(d->clutID, -1);
  DisposeHandle(desc);

  EXPECT_EQ(UpdateMovieResource(movie, ref, resId, nullptr), noErr);
  DisposeMovie(movie);
  EXPECT_EQ(CloseMovieFile(ref), noErr);
  // Read after the file is closed, so that the saved bytes are compared in full.
  EXPECT_TRUE(ReadFile(path) == before) << "saving an unchanged movie changes nothing";
}

TEST_F(MovieWriterTest, CallsRefuseWhatTheyCannotDo) {
  std::string path = PathOf("refuse.mov");
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  Movie movie = nullptr;
  ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript, std::int32_t(0x90000000u), &ref, &movie),
            noErr);
  // Without the delete flag an existing file stays.
  std::int16_t ref2 = 0;
  Movie movie2 = nullptr;
  EXPECT_EQ(
      CreateMovieFile(&spec, 0, smSystemScript, createMovieFileDontCreateResFile, &ref2, &movie2),
      dupFNErr);
  EXPECT_EQ(movie2, nullptr);

  Track track = NewMovieTrack(movie, 0, 0, 0x100);
  Media media = NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0);
  EXPECT_EQ(NewTrackMedia(track, SoundMediaType, 8000, nullptr, 0), nullptr)
      << "one media per track";
  Handle data = NewHandleClear(8);
  Handle sdesc = NewHandleClear(sizeof(SoundDescription));
  reinterpret_cast<SoundDescription*>(*sdesc)->descSize = sizeof(SoundDescription);
  TimeValue at = 0;
  // Several rows change one argument of the call accepted after the loop. Offset 4 plus 8 bytes
  // runs past the 8-byte handle, 8 bytes don't divide into 3 samples, and the last row passes a
  // handle too small to hold a SoundDescription.
  struct Case {
    Media media;
    Handle data;
    std::int32_t offset;
    std::uint32_t size;
    TimeValue duration;
    Handle desc;
    std::int32_t count;
    OSErr expected;
  } cases[] = {
      {nullptr, data, 0, 8, 1, sdesc, 2, invalidMedia},
      {reinterpret_cast<Media>(track), data, 0, 8, 1, sdesc, 2, invalidMedia},
      {media, nullptr, 0, 8, 1, sdesc, 2, nilHandleErr},
      {media, data, 4, 8, 1, sdesc, 2, paramErr},
      {media, data, -1, 4, 1, sdesc, 1, paramErr},
      {media, data, 0, 0, 1, sdesc, 1, paramErr},
      {media, data, 0, 8, 0, sdesc, 2, paramErr},
      {media, data, 0, 8, 1, sdesc, 3, paramErr},
      {media, data, 0, 8, 1, nullptr, 2, invalidSampleDescription},
      {media, data, 0, 8, 1, data, 2, invalidSampleDescription},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        AddMediaSample(c.media, c.data, c.offset, c.size, c.duration, c.desc, c.count, 0, &at),
        c.expected);
    EXPECT_EQ(GetMoviesError(), c.expected);
  }
  EXPECT_EQ(AddMediaSample(media, data, 0, 8, 1, sdesc, 2, 0, &at), noErr);
  // The media holds the 2 ticks just added, so 3 is too long. Had a refused row added its samples,
  // 3 would fit and this check would fail.
  EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 3, 0x10000), invalidDuration)
      << "past the media's end";
  // The length fits this time; the rate of 0 is what gets refused.
  EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, 2, 0), paramErr);
  EXPECT_EQ(SetMediaSampleDescription(media, 2, sdesc), invalidSampleDescIndex);
  EXPECT_EQ(SetMediaSampleDescription(media, 1, sdesc), noErr);

  EXPECT_EQ(CloseMovieFile(ref), noErr);
  EXPECT_EQ(CloseMovieFile(ref), rfNumErr);
  // The movie still exists, so the media is valid; what is gone is the open file to write to.
  EXPECT_EQ(AddMediaSample(media, data, 0, 8, 1, sdesc, 2, 0, &at), dataNotOpenForWrite);
  DisposeMovie(movie);
  // This getter returns no error code, so a disposed movie answers 0 and the reason is left in
  // GetMoviesError.
  EXPECT_EQ(GetMovieTimeScale(movie), 0);
  EXPECT_EQ(GetMoviesError(), invalidMovie);
  EXPECT_EQ(GetMediaDuration(media), 0) << "a disposed movie's media is gone";

  // Read-only files take no movie atom; missing files do not open.
  ASSERT_EQ(OpenMovieFile(&spec, &ref, fsRdPerm), noErr);
  // AddMovieResource was never called for this file, so it exists but holds no movie.
  EXPECT_EQ(NewMovieFromFile(&movie, ref, nullptr, nullptr, 1, nullptr), noMovieFound);
  CloseMovieFile(ref);
  FSSpec missing = SpecFor(PathOf("missing.mov"));
  EXPECT_EQ(OpenMovieFile(&missing, &ref, fsRdWrPerm), fnfErr);
  // /dev/full is a device, not a folder, so nothing can be created beneath it.
  FSSpec blocked = SpecFor("/dev/full/x.mov");
  EXPECT_EQ(CreateMovieFile(&blocked, 0, smSystemScript, std::int32_t(0x90000000u), &ref, &movie),
            dirNFErr);
  DisposeHandle(data);
  DisposeHandle(sdesc);
}

}  // namespace
