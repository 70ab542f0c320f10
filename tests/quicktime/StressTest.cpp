// Graphs stopped at random moments: while both queues fill, while the component pulls, while
// the pins reach their end and while the export finishes. Every stop returns, no completion
// follows it, and the filter exports again afterwards. QUORVANE_QT_STRESS_RUNS sets the number
// of runs (tests/quicktime/stress.sh runs hundreds under the sanitizers).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "QuickTimeGraph.h"
#include "dshow/EventCodes.h"
#include "quicktime/QuickTimeExportFilters.h"
#include "support/TempFolder.h"

namespace {

int Runs() {
  const char* text = std::getenv("QUORVANE_QT_STRESS_RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : 24;
}

TEST(QuickTimeStress, StopsAtRandomMoments) {
  CQuickTimeInitializer quickTime;
  CTempFolder folder{"quicktime-stress"};
  std::mt19937 random(20261221);
  const int runs = Runs();
  constexpr int kRunsPerGraph = 8;
  int completed = 0;
  for (int first = 0; first < runs; first += kRunsPerGraph) {
    CQuickTimeGraph g(&CQuickTimeMp4ExportFilter::CreateInstance, PictureScript(-1),
                      SoundScript(-1));
    ASSERT_EQ(g.ConnectVideo(), S_OK);
    ASSERT_EQ(g.ConnectAudio(), S_OK);
    ASSERT_EQ(g.SetOutput(folder.File("stress.mp4")), S_OK);
    for (int run = first; run < std::min(runs, first + kRunsPerGraph); ++run) {
      SCOPED_TRACE(testing::Message() << "run " << run);
      // Short streams end (and the export finishes) around the stop; long ones still deliver.
      g.source->Video()->script.samples = int(random() % 30);
      g.source->Audio()->script.samples = int(random() % 30);
      const bool waitForCompletion = random() % 4 == 0;
      const auto delay = std::chrono::microseconds(random() % 60000);

      ASSERT_EQ(g.control->Run(), S_OK);
      int completions = 0;
      if (waitForCompletion && g.source->Video()->script.samples > 0) {
        ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, 30000));
        completions = 1;
        ++completed;
      } else {
        std::this_thread::sleep_for(delay);
      }
      const auto before = std::chrono::steady_clock::now();
      g.control->Stop();
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
      completions += g.CountEvents(EC_COMPLETE, 0);
      EXPECT_LE(completions, 1);
      EXPECT_EQ(g.CountEvents(EC_COMPLETE, 100), 0) << "a completion after the stop";
    }
  }
  EXPECT_GT(completed, 0);
}

}  // namespace
