// Two streaming threads add samples to their own tracks of one movie at the same time.

#include "MovieTestSupport.h"

#include <thread>

namespace {

using namespace qtmltest;

// Fills a mono and a stereo sound track from two threads, then saves the movie and has ffprobe and
// ffmpeg read it back. Tracks and media are made before the threads start, and the edits and the
// save wait until both are joined, so only the adding of samples overlaps.
class MovieThreadsTest : public MovieTest {};

TEST_F(MovieThreadsTest, TracksFilledFromTwoThreadsAreBothComplete) {
  std::string path = PathOf("threads.mov");
  FSSpec spec = SpecFor(path);
  std::int16_t ref = 0;
  Movie movie = nullptr;
  ASSERT_EQ(CreateMovieFile(&spec, 0, smSystemScript, std::int32_t(0x90000000u), &ref, &movie),
            noErr);
  constexpr int kBuffers = 200;
  auto fill = [&](Media media, std::int16_t channels) {
    Handle desc = SowtDescription(channels, 8000);
    Handle data = NewHandleClear(80 * 2 * channels);
    for (int i = 0; i < kBuffers; ++i) {
      TimeValue at = 0;
      EXPECT_EQ(
          AddMediaSample(media, data, 0, std::uint32_t(80 * 2 * channels), 1, desc, 80, 0, &at),
          noErr);
      // A buffer is 80 frames, so buffer i starts at i * 80 in its own media, the last at 199 * 80
      // = 15920. A time that counted the other thread's samples would fail here.
      EXPECT_EQ(at, i * 80);
    }
    DisposeHandle(data);
    DisposeHandle(desc);
  };
  Track mono = NewMovieTrack(movie, 0, 0, 0x100);
  Track stereo = NewMovieTrack(movie, 0, 0, 0x100);
  Media monoMedia = NewTrackMedia(mono, SoundMediaType, 8000, nullptr, 0);
  Media stereoMedia = NewTrackMedia(stereo, SoundMediaType, 8000, nullptr, 0);
  std::thread a(fill, monoMedia, 1), b(fill, stereoMedia, 2);
  a.join();
  b.join();
  EXPECT_EQ(InsertMediaIntoTrack(mono, 0, 0, GetMediaDuration(monoMedia), 0x10000), noErr);
  EXPECT_EQ(InsertMediaIntoTrack(stereo, 0, 0, GetMediaDuration(stereoMedia), 0x10000), noErr);
  ASSERT_EQ(AddMovieResource(movie, ref, nullptr, nullptr), noErr);
  CloseMovieFile(ref);
  DisposeMovie(movie);
  for (const char* stream : {"a:0", "a:1"}) {
    auto probe = ProbeStream(path, stream);
    // 200 buffers of 80 frames make 16000 in each track.
    EXPECT_EQ(probe["duration_ts"], std::to_string(kBuffers * 80)) << stream;
  }
  std::string errors = RunCommand("ffmpeg -v error -i '" + path + "' -map 0 -f null - 2>&1");
  EXPECT_EQ(errors, "");
}

}  // namespace
