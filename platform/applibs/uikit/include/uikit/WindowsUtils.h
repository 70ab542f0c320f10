#pragma once
// Small helpers for the windows of a main panel.

#include "mfc/Wnd.h"

class UWindowsUtils {
 public:
  UWindowsUtils() = delete;
  // Puts `replacement` where `placeholder` is (its place and control id, in the same parent)
  // and ends the placeholder's window. False when either has no window or they differ in
  // parent.
  static bool ReplaceWindow(CWnd* placeholder, CWnd* replacement);
};

// Holds back a window's painting for a scope, so that a change of many parts shows once.
class StWindowUpdate {
 public:
  explicit StWindowUpdate(CWnd* wnd) : m_wnd(wnd) {
    if (m_wnd != nullptr) m_wnd->SetRedraw(FALSE);
  }
  ~StWindowUpdate() {
    if (m_wnd != nullptr) {
      m_wnd->SetRedraw(TRUE);
      m_wnd->Invalidate();
    }
  }
  StWindowUpdate(const StWindowUpdate&) = delete;
  StWindowUpdate& operator=(const StWindowUpdate&) = delete;

 private:
  CWnd* m_wnd;
};
