#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/ffMpegPictureQueue.h"

namespace {

// A consumer that records what it got, may hold still on one picture until released, and may
// refuse one.
class CRecorder {
 public:
  CRecorder(int holdAt, int refuseAt) : m_holdAt(holdAt), m_refuseAt(refuseAt) {}
  bool Consume(const BYTE* data, DWORD size, double start) {
    const int index = static_cast<int>(start);
    std::unique_lock<std::mutex> hold(m_mutex);
    // Each picture carries its index in every byte and in its start time.
    m_got.push_back(size == 64 && data[0] == BYTE(index) && data[63] == BYTE(index) ? index : -1);
    m_entered = index;
    m_changed.notify_all();
    m_changed.wait(hold, [&] { return index != m_holdAt || m_released; });
    return index != m_refuseAt;
  }
  void WaitUntilEntered(int index) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_changed.wait(hold, [&] { return m_entered >= index; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  std::vector<int> Got() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_got;
  }

 private:
  const int m_holdAt, m_refuseAt;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<int> m_got;
  int m_entered = -1;
  bool m_released = false;
};

struct StopPoint {
  const char* name;
  int pictures;  // the producer offers this many
  int holdAt;    // the consumer holds still on this picture until the stop is under way; -1: never
  int refuseAt;  // the consumer refuses this picture; -1: none
  bool drain;    // Finish, else Cancel
};

std::string Name(const testing::TestParamInfo<StopPoint>& info) { return info.param.name; }

class PictureQueue : public testing::TestWithParam<StopPoint> {};

// The producer offers every picture in turn on its own thread, as a pin does, and stops
// offering at the first refusal; the stop comes once the consumer holds still on its picture
// and the queue is as full as it gets, or once the producer is done. Whatever the point: what was
// consumed came in order, each picture once and whole; a finish consumed every picture that was
// taken in, a cancel a leading part of them with the held picture among it; a refusal ends the
// queue there.
TEST_P(PictureQueue, KeepsOrderAndLosesNothingWhereverTheStopComes) {
  const StopPoint& p = GetParam();
  CffMpegPictureQueue queue;
  CRecorder recorder(p.holdAt, p.refuseAt);
  ASSERT_TRUE(queue.Start([&](const BYTE* data, DWORD size, double start, double) {
    return recorder.Consume(data, size, start);
  }));
  std::atomic<int> taken{0};
  std::thread producer([&] {
    std::vector<BYTE> picture(64);
    for (int i = 0; i < p.pictures; ++i) {
      picture.assign(64, BYTE(i));
      if (queue.Push(picture.data(), DWORD(picture.size()), i, i + 1) !=
          CffMpegPictureQueue::EPush::kQueued)
        return;
      ++taken;
    }
  });
  if (p.holdAt >= 0) {
    recorder.WaitUntilEntered(p.holdAt);
    // The held picture keeps its slot: the queue takes in that many more, then holds the
    // producer back.
    const int full = std::min<int>(p.pictures, p.holdAt + int(CffMpegPictureQueue::kDepth));
    while (taken < full) std::this_thread::yield();
  } else {
    producer.join();  // it gives up at a refusal
  }
  bool finished = true;
  std::thread stopper([&] {
    if (p.drain)
      finished = queue.Finish();
    else
      queue.Cancel();
  });
  recorder.Release();
  stopper.join();
  if (producer.joinable()) producer.join();

  const std::vector<int> got = recorder.Got();
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], int(i)) << "picture " << i;
  }
  EXPECT_LE(int(got.size()), taken.load());
  if (p.refuseAt >= 0) {
    EXPECT_EQ(int(got.size()), p.refuseAt + 1);
    EXPECT_NE(finished, p.drain);
  } else if (p.drain) {
    EXPECT_EQ(int(got.size()), taken.load());
    EXPECT_TRUE(finished);
  }
  if (p.holdAt >= 0) {
    EXPECT_GE(int(got.size()), p.holdAt + 1);
  } else if (p.refuseAt < 0) {
    EXPECT_EQ(taken.load(), p.pictures);
  }
  // Nothing is taken in once the queue has ended.
  BYTE late[64] = {};
  EXPECT_EQ(queue.Push(late, 64, 99, 100), CffMpegPictureQueue::EPush::kEnded);
}

INSTANTIATE_TEST_SUITE_P(
    StopPoints, PictureQueue,
    testing::Values(StopPoint{"FinishBeforeAnyPicture", 0, -1, -1, true},
                    StopPoint{"CancelBeforeAnyPicture", 0, -1, -1, false},
                    StopPoint{"FinishAfterTheLastIsTakenIn", 12, -1, -1, true},
                    StopPoint{"FinishWhileTheFirstEncodes", 12, 0, -1, true},
                    StopPoint{"FinishWhileTheProducerWaitsOnAFullQueue", 12, 4, -1, true},
                    StopPoint{"FinishWhileTheLastEncodes", 12, 11, -1, true},
                    StopPoint{"CancelWhileTheFirstEncodes", 12, 0, -1, false},
                    StopPoint{"CancelWhileTheProducerWaitsOnAFullQueue", 12, 4, -1, false},
                    StopPoint{"CancelWhileTheLastEncodes", 12, 11, -1, false},
                    StopPoint{"CancelAfterTheLastIsTakenIn", 12, -1, -1, false},
                    StopPoint{"TheFirstIsRefused", 12, -1, 0, true},
                    StopPoint{"OneInTheMiddleIsRefused", 12, -1, 5, true},
                    StopPoint{"TheLastIsRefused", 12, -1, 11, true},
                    StopPoint{"OneIsRefusedAndACancelFollows", 12, -1, 5, false}),
    Name);

}  // namespace
