// The pacing of an export's two streams: the stream ahead waits for the other, gives up for the
// export when the other stands still, and waits through a pause of the export however long.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ffmpeg/ffMpegPacing.h"

namespace {

using namespace std::chrono_literals;
using EStream = CffMpegPacing::EStream;

TEST(Pacing, APauseOfTheExportIsNoStillnessToGiveUpFor) {
  for (const bool paused : {false, true}) {
    CffMpegPacing pacing;
    pacing.Start(true, true);
    pacing.Reached(EStream::kAudio, 0.1);
    pacing.SetSuspended(paused);
    // The pictures two seconds ahead wait for the sound, which does not move.
    std::future<bool> entered =
        std::async(std::launch::async, [&] { return pacing.Enter(EStream::kVideo, 2.0); });
    if (!paused) {
      ASSERT_EQ(entered.wait_for(60s), std::future_status::ready) << "a still stream is given up";
      EXPECT_TRUE(entered.get());
      EXPECT_TRUE(pacing.Enter(EStream::kVideo, 9.0)) << "given up: no stream waits any more";
      continue;
    }
    EXPECT_EQ(entered.wait_for(2500ms), std::future_status::timeout)
        << "it gave up during the pause";
    pacing.SetSuspended(false);
    pacing.Reached(EStream::kAudio, 1.5);
    ASSERT_EQ(entered.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(entered.get());
    // Still pacing after the pause: the pictures ahead wait again, until the export stops.
    std::future<bool> ahead =
        std::async(std::launch::async, [&] { return pacing.Enter(EStream::kVideo, 4.0); });
    EXPECT_EQ(ahead.wait_for(200ms), std::future_status::timeout);
    pacing.Stop();
    EXPECT_FALSE(ahead.get());
  }
}

}  // namespace
