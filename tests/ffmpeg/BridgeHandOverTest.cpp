#include <atomic>
#include <memory>
#include <thread>

#include "BridgeFixture.h"
#include "ffmpeg/ffMpegBridge.h"

namespace {

using HandOver = BridgeFixture;

// The first filter's bridge goes while a call is running through it and another thread keeps
// exporting: the destruction waits for the running call, and no call ever gets a zero result.
TEST_F(HandOver, DestroyingTheFirstBridgeDuringCallsLeavesTheSecondWorking) {
  SetEncoder(Stubs("full"));
  auto first = std::make_unique<CffMpegBridge>();
  auto second = std::make_unique<CffMpegBridge>();
  ASSERT_TRUE(first->Bind());
  ASSERT_TRUE(second->Bind());

  std::atomic<bool> stop{false};
  std::atomic<int> zeroResults{0};
  std::atomic<int> calls{0};
  std::thread exporter([&] {
    for (int64_t i = 0; !stop.load(); ++i) {
      if (ff_av_rescale_q(i, EBRational{1, 2}, EBRational{1, 3}) != i + 1000) ++zeroResults;
      ++calls;
    }
  });
  std::thread slow([&] {
    EBFormatContext context{};
    context.preload = 300;  // the stub sleeps this many milliseconds
    if (ff_av_write_header(&context) != 21) ++zeroResults;
  });

  while (StubValue(Stubs("full"), "stub_slow_calls_begun") < 1) std::this_thread::yield();
  first.reset();
  EXPECT_EQ(StubValue(Stubs("full"), "stub_slow_calls_ended"), 1);  // it waited for the call
  EXPECT_EQ(CffMpegBridge::ProcessBridge(), second.get());
  int before = calls.load();
  while (calls.load() < before + 1000) std::this_thread::yield();
  stop = true;
  exporter.join();
  slow.join();
  EXPECT_EQ(zeroResults.load(), 0);
  EXPECT_EQ(ff_av_write_trailer(nullptr), 22);
}

}  // namespace
