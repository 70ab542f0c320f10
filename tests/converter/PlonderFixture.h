// The converter's window for a test: the program's application and its frame, started as the
// program starts them and ended with the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "converter/PlonderApp.h"
#include "converter/PlonderFrame.h"
#include "mfc/Notify.h"
#include "platform/mfc/GuiTest.h"

class CPlonderFixture : public testing::Test {
 protected:
  void TearDown() override {
    Stop();
    AfxSetNotifier(Silent());
  }
  // The desktop of whoever runs the tests hears nothing of them; a test that reads the notes
  // sets its own notifier and gives this one back.
  static AfxNotifier Silent() {
    return [](const std::string&, const std::string&) { return true; };
  }

  CPlonderFixture() { AfxSetNotifier(Silent()); }

  void Start() {
    app = std::make_unique<CPlonderApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = static_cast<CPlonderFrame*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    Pump();
  }
  void Stop() {
    if (frame != nullptr) frame->DestroyWindow();
    frame = nullptr;
    app.reset();
  }
  CPlonderMainPanel& Panel() { return frame->GetMainPanel(); }
  void Command(UINT id) { frame->SendMessage(WM_COMMAND, id); }

  std::unique_ptr<CPlonderApp> app;
  CPlonderFrame* frame = nullptr;
};
