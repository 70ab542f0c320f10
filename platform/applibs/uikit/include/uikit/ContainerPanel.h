#pragma once
// The settings area of a main window: sections side by side, each a caption above its panels.
// Arrange shows the panels that want to be shown, sizes the area to the tallest section at its
// parent's width and broadcasts kLayoutChangedMessage with the size it needs; the owner places
// it (and what is around it) on that message.
//
// While live arranging is off (SetLiveArrange(false)), the panels' requests wait; turning it
// on again arranges once if any came.

#include <memory>
#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "mfc/Wnd.h"

class CExpandPanel;
class CPanel;
class QHBoxLayout;

class CContainerPanel : public CWnd, public CBroadcaster {
 public:
  CContainerPanel();
  ~CContainerPanel() override;

  BOOL CreateContainer(CWnd* parent, UINT id = 0);
  // Adds `section` as the next section, captioned, with `panel` as its first panel.
  BOOL AddPanel(CExpandPanel* section, const char* caption, CPanel* panel);
  const std::vector<CExpandPanel*>& GetSections() const { return m_sections; }

  void Arrange();
  void SetLiveArrange(bool live);
  bool GetLiveArrange() const { return m_live; }
  // A panel's request (CPanel::RequestArrange).
  void ArrangeRequested();

  // Gives the keyboard focus to the area's first control that takes it; false when none does.
  bool FocusFirst();

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  std::vector<CExpandPanel*> m_sections;  // not owned
  QHBoxLayout* m_layout = nullptr;
  bool m_live = true;
  bool m_pending = false;
  bool m_arranging = false;
};
