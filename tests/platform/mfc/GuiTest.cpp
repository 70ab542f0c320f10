/*
 * Starts the window library once for the whole test program on an off-screen display, and gives
 * tests two ways to let queued events run.
 */
#include "GuiTest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cstdlib>

#include "mfc/WinApp.h"

namespace {

class COffscreenDisplay : public testing::Environment {
 public:
  void SetUp() override {
    // Must come before AfxWinInit, since Qt reads the platform name when the application object is
    // created.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "mfc_gui_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(AfxWinInit(1, argv)) << AfxGetWinInitError();
  }
  void TearDown() override { AfxWinTerm(); }
};

// Registered during static initialization, before the tests run; GoogleTest owns and deletes the
// object.
const auto* const kDisplay = testing::AddGlobalTestEnvironment(new COffscreenDisplay);

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void Pump() {
  // Repeats because handling one event may post another.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}
