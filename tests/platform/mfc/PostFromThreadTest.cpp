// A worker thread reports to a window, as a conversion task does: every message arrives, in
// order, on the window's thread, and a window that ends takes no more.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "GuiTest.h"
#include "mfc/Wnd.h"

namespace {

// Posts messages and calls to a window from worker threads and checks what its own thread
// receives. CProgressWnd records each value and whether its handler ran on the widget's thread.
// Posted work runs only when the test pumps the event loop, so the recording vectors are filled by
// the window's thread alone. One test checks completeness and order, the other ends the window
// while a worker is still posting.
constexpr UINT WM_PROGRESS = WM_APP + 7;

class CProgressWnd : public CWnd {
 public:
  CProgressWnd() {
    MapMessage(WM_PROGRESS, [this](WPARAM value, LPARAM) {
      m_values.push_back(static_cast<int>(value));
      // Once false it stays false, so a single call on a wrong thread is still seen at the end.
      m_onWindowThread = m_onWindowThread && QThread::currentThread() == GetWidget()->thread();
      return LRESULT(0);
    });
  }
  std::vector<int> m_values;
  bool m_onWindowThread = true;
};

TEST(PostFromThread, EveryMessageArrivesInOrderOnTheWindowsThread) {
  CProgressWnd wnd;
  ASSERT_TRUE(wnd.Create(nullptr, "progress", WS_OVERLAPPED, CRect(0, 0, 50, 50), nullptr, 0));
  const HWND handle = wnd.GetSafeHwnd();
  constexpr int kCount = 2000;
  std::thread worker([handle] {
    for (int i = 0; i < kCount; ++i) {
      ASSERT_TRUE(AfxPostMessage(handle, WM_PROGRESS, static_cast<WPARAM>(i)));
    }
  });
  std::vector<int> seen;
  std::thread caller([&wnd, &seen] {
    for (int i = 0; i < 100; ++i) wnd.PostCall([&seen, i] { seen.push_back(i); });
  });
  worker.join();
  caller.join();
  ASSERT_TRUE(PumpUntil([&] { return wnd.m_values.size() == kCount && seen.size() == 100; }));
  std::vector<int> expected(kCount);
  for (int i = 0; i < kCount; ++i) expected[i] = i;
  EXPECT_EQ(wnd.m_values, expected);
  EXPECT_TRUE(wnd.m_onWindowThread);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(PostFromThread, AWindowEndingWhileAThreadPostsTakesNothingAfterItsEnd) {
  auto wnd = std::make_unique<CProgressWnd>();
  ASSERT_TRUE(wnd->Create(nullptr, "ending", WS_OVERLAPPED, CRect(0, 0, 50, 50), nullptr, 0));
  const HWND handle = wnd->GetSafeHwnd();
  std::atomic<bool> refused{false};
  std::atomic<int> posted{0};
  auto live = std::make_shared<int>(0);
  // The calls hold the counter weakly, so a queued call does not keep it alive.
  std::thread worker([handle, &refused, &posted, weak = std::weak_ptr<int>(live)] {
    while (!refused) {
      if (AfxPostCall(handle, [weak] {
            if (auto alive = weak.lock()) ++*alive;
          })) {
        ++posted;
      } else {
        refused = true;
      }
    }
  });
  ASSERT_TRUE(PumpUntil([&] { return posted > 200; }));
  // The worker leaves its loop only when a post is refused, so the window must end before the
  // join, which would otherwise never return.
  wnd->DestroyWindow();
  worker.join();
  Pump();
  EXPECT_TRUE(refused);
  EXPECT_LE(*live, posted.load());
  EXPECT_EQ(CWnd::FromHandle(handle), nullptr);
}

}  // namespace
