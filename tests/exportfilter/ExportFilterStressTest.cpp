#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "ExportGraph.h"
#include "MediaTypes.h"
#include "dshow/EventCodes.h"

namespace {

StreamScript Endless(CMediaType type) {
  StreamScript script;
  script.types.push_back(std::move(type));
  script.samples = -1;
  return script;
}

// The graph stops its renderers first while the source still delivers; a pin's end of
// stream then sends EC_COMPLETE while the graph holds its state lock. If that send waited
// for the lock, the source's streaming thread would never return and Stop would hang.
TEST(ExportFilterStress, NotifyEventDuringAStopDoesNotWaitForTheGraph) {
  Gate gate;
  StreamScript video = Endless(VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48));
  StreamScript audio = Endless(WaveType(WAVE_FORMAT_PCM, 44100, 2, 16));
  video.gate = audio.gate = &gate;
  ExportGraph g(std::move(video), std::move(audio));
  ASSERT_EQ(g.ConnectVideo(), S_OK);
  ASSERT_EQ(g.ConnectAudio(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);

  std::thread ender;
  std::promise<void> ended;
  bool endedDuringStop = false;
  g.filter->Recorder()->onStop = [&] {
    if (ender.joinable()) return;  // the first stop only
    ender = std::thread([&] {
      g.filter->PinEnded(g.filter->VideoPin());
      g.filter->PinEnded(g.filter->AudioPin());
      ended.set_value();
    });
    endedDuringStop =
        ended.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  EXPECT_EQ(g.control->Stop(), S_OK);
  g.filter->Recorder()->onStop = nullptr;
  ender.join();
  EXPECT_TRUE(endedDuringStop);
}

// Stops the graph at random moments: while both streaming threads deliver, and while they
// reach their end of stream, so that PinEnded and NotifyEvent race the stop.
TEST(ExportFilterStress, StopRacesDeliveryAndEndOfStream) {
  std::mt19937 random(20261220);
  constexpr int kGraphs = 8;
  constexpr int kRunsPerGraph = 60;
  for (int graph = 0; graph < kGraphs; ++graph) {
    ExportGraph g(Endless(VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 10000)),
                  Endless(WaveType(WAVE_FORMAT_PCM, 44100, 2, 16)));
    ASSERT_EQ(g.ConnectVideo(), S_OK);
    ASSERT_EQ(g.ConnectAudio(), S_OK);
    CRecordingExporter* exporter = g.filter->Recorder();
    exporter->quietWrites = true;

    for (int run = 0; run < kRunsPerGraph; ++run) {
      SCOPED_TRACE(testing::Message() << "graph " << graph << " run " << run);
      // Short streams end while the stop comes; long ones are still delivering.
      g.source->Video()->script.samples = static_cast<int>(random() % 40);
      g.source->Audio()->script.samples = static_cast<int>(random() % 40);
      const bool waitForCompletion = random() % 4 == 0;
      const auto delay = std::chrono::microseconds(random() % 3000);

      ASSERT_EQ(g.control->Run(), S_OK);
      int completions = 0;
      if (waitForCompletion) {
        ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, 10000));
        completions = 1;
      } else {
        std::this_thread::sleep_for(delay);
      }
      ASSERT_EQ(g.control->Stop(), S_OK);

      // The streams are gone and nothing reaches the exporter any more.
      EXPECT_EQ(exporter->GetVideoStream(), nullptr);
      EXPECT_EQ(exporter->GetAudioStream(), nullptr);
      const int videoWrites = exporter->videoWrites;
      const int audioWrites = exporter->audioWrites;
      completions += g.CountEvents(EC_COMPLETE, 0);
      EXPECT_LE(completions, 1);
      EXPECT_EQ(exporter->videoWrites, videoWrites);
      EXPECT_EQ(exporter->audioWrites, audioWrites);
      EXPECT_EQ(exporter->lateWrites, 0);
      g.log.Take();
    }
    // The runs did deliver: the stops met streams at work.
    EXPECT_GT(exporter->videoWrites, 0);
    EXPECT_GT(exporter->audioWrites, 0);
  }
}

// Counts the base's calls of its creation hooks; the first `failures` allocations fail.
class CCountingExportFilter : public CTestExportFilter {
 public:
  CCountingExportFilter(CallLog& log, int failures)
      : CTestExportFilter(log), m_failures(failures) {}

  std::atomic<int> made{0};
  std::atomic<int> attached{0};
  std::atomic<CMediaExporter*> attachedTo{nullptr};

 protected:
  std::unique_ptr<CMediaExporter> NewExporter() override {
    if (m_failures-- > 0) return nullptr;
    ++made;
    // Slow enough that every thread arrives while the first is still making it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return CTestExportFilter::NewExporter();
  }
  void AttachToExporter(CMediaExporter& exporter) override {
    ++attached;
    attachedTo = &exporter;
  }

 private:
  int m_failures;  // read and written under the creation lock only
};

TEST(ExportFilterStress, TheExporterIsMadeAndAttachedOnceWhicheverThreadAsksFirst) {
  CallLog log;
  auto* filter = new CCountingExportFilter(log, /*failures=*/1);
  filter->NonDelegatingAddRef();
  EXPECT_EQ(filter->GetExporter(), nullptr);  // a failed allocation is tried again later

  constexpr int kThreads = 8;
  std::vector<CMediaExporter*> seen(kThreads, nullptr);
  std::vector<CMediaExporter*> attachedBeforeSeen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      seen[i] = filter->GetExporter();
      attachedBeforeSeen[i] = filter->attachedTo.load();
    });
  for (std::thread& t : threads) t.join();

  ASSERT_NE(seen[0], nullptr);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]) << i;
    EXPECT_EQ(attachedBeforeSeen[i], seen[0]) << i;
  }
  EXPECT_EQ(filter->made.load(), 1);
  EXPECT_EQ(filter->attached.load(), 1);
  filter->NonDelegatingRelease();
}

}  // namespace
