#pragma once
// A bar between two parts of a window, one above the other, that the user drags up or down. The
// owner places the bar and the parts; while the bar is dragged, it hears where the bar's top
// edge would go, in the parent's client coordinates.

#include <functional>

#include "mfc/Wnd.h"

class CSplitterBar : public CWnd {
 public:
  // The bar's height in pixels.
  static constexpr int kHeight = 6;

  BOOL CreateBar(CWnd* parent, UINT id = 0);
  void SetOnDragged(std::function<void(int top)> dragged) { m_dragged = std::move(dragged); }
  // What a drag to `top` does (the bar's widget calls it).
  void Dragged(int top);

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  std::function<void(int)> m_dragged;
};
