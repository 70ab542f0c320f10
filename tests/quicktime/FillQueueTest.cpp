// The sample queue between a pin's thread and the export component's: what it hands out and
// in which order, and when a producer or the consumer waits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "quicktime/FillQueue.h"

namespace {

using namespace std::chrono_literals;

// The consumer's side, opened for the test.
class CTestQueue : public CFillQueue {
 public:
  using CFillQueue::Current;
  using CFillQueue::Deactivate;
  using CFillQueue::PutBackCurrent;
  using CFillQueue::WaitForData;
};

// The sample is a single byte, so a test can tell from Data()[0] which push it came from. The
// result is Push's own: false means the queue refused the sample.
bool PushByte(CFillQueue& queue, BYTE value, double start) {
  return queue.Push(&value, 1, start, start + 0.1);
}

TEST(FillQueueTest, StoppedQueueRefusesAndActiveOneHandsOutInOrder) {
  CTestQueue queue;
  EXPECT_FALSE(PushByte(queue, 1, 0.0)) << "a queue is stopped until started";
  ASSERT_TRUE(queue.Start());
  // Start times run 0, 0.1, 0.2 and each byte equals its index, so a swapped or lost sample shows
  // in both checks below.
  for (BYTE i = 0; i < 3; ++i) ASSERT_TRUE(PushByte(queue, i, i * 0.1));
  for (BYTE i = 0; i < 3; ++i) {
    ASSERT_TRUE(queue.WaitForData(1000));
    ASSERT_EQ(queue.Current()->Length(), 1u);
    EXPECT_EQ(queue.Current()->Data()[0], i);
    EXPECT_DOUBLE_EQ(queue.Current()->StartTime(), i * 0.1);
    // The end was passed as start + 0.1, so a duration worked out from the two times can be off by
    // rounding. The start time is compared as it was given.
    EXPECT_NEAR(queue.Current()->Duration(), 0.1, 1e-12);
  }
}

TEST(FillQueueTest, StoppedQueueStillHandsOutWhatWasQueuedThenEnds) {
  CTestQueue queue;
  queue.Start();
  PushByte(queue, 7, 0.0);
  // The stop comes with sample 7 still queued: from here pushes fail, but what is already queued
  // must still reach the consumer.
  queue.Stop();
  EXPECT_FALSE(PushByte(queue, 8, 0.1));
  ASSERT_TRUE(queue.WaitForData(1000));
  EXPECT_EQ(queue.Current()->Data()[0], 7);
  // Nothing is left and the queue is stopped, so this false means the end of the data. TimedOut()
  // is what tells it from the false of a queue that is merely slow.
  EXPECT_FALSE(queue.WaitForData(1000));
  EXPECT_FALSE(queue.TimedOut()) << "an end, not a time-out";
}

TEST(FillQueueTest, ConsumedBuffersAreReused) {
  CTestQueue queue;
  queue.Start();
  // The first push is the largest (64 bytes, then 16 and 32), so a reused buffer already has room
  // and its data address can stay the same.
  const BYTE frame[64] = {};
  queue.Push(frame, sizeof frame, 0, 0.1);
  ASSERT_TRUE(queue.WaitForData(1000));
  const BYTE* first = queue.Current()->Data();
  queue.Push(frame, 16, 0.1, 0.2);
  ASSERT_TRUE(queue.WaitForData(1000));  // the first buffer goes back to the free list
  // This push must follow the second wait: until the consumer moves on, the first buffer is still
  // current and cannot be refilled. The 16-byte buffer is current now, which leaves the first one
  // free.
  queue.Push(frame, 32, 0.2, 0.3);
  ASSERT_TRUE(queue.WaitForData(1000));
  EXPECT_EQ(queue.Current()->Data(), first) << "the consumed buffer is filled again";
  EXPECT_EQ(queue.Current()->Length(), 32u);
}

TEST(FillQueueTest, TimeOutOnAnActiveQueueIsRemembered) {
  CTestQueue queue;
  queue.Start();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.WaitForData(300));
  // The 300 ms is a lower bound only; a busy machine may take longer to return.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  EXPECT_TRUE(queue.TimedOut());
  EXPECT_FALSE(queue.InputEnded());
}

TEST(FillQueueTest, SampleWakesAWaitingConsumerAtOnce) {
  CTestQueue queue;
  queue.Start();
  auto consumer = std::async(std::launch::async, [&] {
    const auto before = std::chrono::steady_clock::now();
    const bool got = queue.WaitForData(10000);
    return std::make_pair(got, std::chrono::steady_clock::now() - before);
  });
  // The pause lets the consumer block before the sample arrives.
  std::this_thread::sleep_for(50ms);
  PushByte(queue, 1, 0.0);
  const auto [got, waited] = consumer.get();
  EXPECT_TRUE(got);
  // Two seconds leaves room for a slow machine, yet stays far below the 10-second time-out, so a
  // consumer that slept through the push would fail here.
  EXPECT_LT(waited, 2s);
}

// A producer waits while the queue is full, and goes on when the consumer takes a sample, when
// its input ends, or when the queue stops.
enum class EWake { kConsumerTakes, kInputEnds, kStop, kConsumerEnds };

class FillQueueBoundTest : public testing::TestWithParam<EWake> {};

TEST_P(FillQueueBoundTest, FullQueueHoldsTheProducerUntilReleased) {
  CTestQueue queue;
  queue.Start();
  // Exactly kMaxQueued samples fit without waiting. The next push would block this thread, so it
  // is made on another one.
  for (size_t i = 0; i < CFillQueue::kMaxQueued; ++i) ASSERT_TRUE(PushByte(queue, 0, 0.0));
  std::atomic<bool> returned{false};
  auto producer = std::async(std::launch::async, [&] {
    const bool pushed = PushByte(queue, 1, 1.0);
    returned = true;
    return pushed;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned) << "the producer waits while " << CFillQueue::kMaxQueued << " wait";
  EXPECT_EQ(queue.QueuedCount(), CFillQueue::kMaxQueued);
  switch (GetParam()) {
    case EWake::kConsumerTakes:
      // Taking one sample frees one place and the held push fills it, so the count is back at
      // kMaxQueued; the current sample is not counted. get() comes before the count because it
      // proves that the push has finished.
      ASSERT_TRUE(queue.WaitForData(1000));
      EXPECT_TRUE(producer.get());
      EXPECT_EQ(queue.QueuedCount(), CFillQueue::kMaxQueued);
      break;
    case EWake::kInputEnds:
      // Here and in the two cases below, the held push must give up and return false instead of
      // queueing its sample. The release has to precede get(), which would otherwise wait on a
      // blocked producer.
      queue.EndInput();
      EXPECT_FALSE(producer.get());
      break;
    case EWake::kStop:
      queue.Stop();
      EXPECT_FALSE(producer.get());
      break;
    case EWake::kConsumerEnds:
      queue.Deactivate();
      EXPECT_FALSE(producer.get());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Wake, FillQueueBoundTest,
                         testing::Values(EWake::kConsumerTakes, EWake::kInputEnds, EWake::kStop,
                                         EWake::kConsumerEnds));

TEST(FillQueueTest, PrefillEndsOnceTheQueueIsAsFullAsItGets) {
  CTestQueue queue;
  queue.Start();
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) PushByte(queue, BYTE(i), i * 0.1);
  });
  const auto before = std::chrono::steady_clock::now();
  queue.WaitForPrefill();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  // At least, not exactly: the producer goes on pushing after the prefill wait returns.
  EXPECT_GE(queue.QueuedCount(), CFillQueue::kPrefillCount);
  // The queue is drained up to the last byte, 19, before the producer is joined, since a producer
  // held by a full queue could not finish its 20 pushes.
  while (queue.WaitForData(5000)) {
    if (queue.Current()->Data()[0] == 19) break;
  }
  producer.get();
}

TEST(FillQueueTest, PrefillEndsWhenTheQueueStops) {
  CTestQueue queue;
  queue.Start();
  // No sample is pushed in this test, so the prefill count is out of reach and the stop has to end
  // the wait.
  auto stopper = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    queue.Stop();
  });
  const auto before = std::chrono::steady_clock::now();
  queue.WaitForPrefill();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  stopper.get();
}

TEST(FillQueueTest, PutBackCurrentHandsOutASpareFirstThenTheBuffer) {
  CTestQueue queue;
  queue.Start();
  PushByte(queue, 5, 1.0);
  ASSERT_TRUE(queue.WaitForData(1000));
  // After the put-back the current buffer is the spare, not the sample. Byte 5 was pushed once, so
  // the next wait can only find it because it was returned to the queue.
  CTimedBuffer* spare = queue.PutBackCurrent();
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(queue.Current(), spare);
  ASSERT_TRUE(queue.WaitForData(1000));
  EXPECT_EQ(queue.Current()->Data()[0], 5);
}

}  // namespace
