#pragma once
// The settings area of a main window: sections side by side, each a caption above its panels.
// Arrange shows the panels that want to be shown and broadcasts kLayoutChangedMessage with the
// size the area needs at its parent's width (q non-null when the user folded or unfolded a
// section); the owner places it (and what is around it) on that message. Given less than it
// needs, the area scrolls: nothing in it is squeezed.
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
  // A section's request after the user folded or unfolded it.
  void SectionFolded();
  // Whether the sections are scrolled: the area has less room than they need.
  bool IsScrolling() const;

  // Gives the keyboard focus to the area's first control that takes it; false when none does.
  bool FocusFirst();

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  // The widget inside the scrolled area that holds the sections.
  QWidget* SectionsWidget() const;
  std::vector<CExpandPanel*> m_sections;  // not owned
  QHBoxLayout* m_layout = nullptr;
  bool m_live = true;
  bool m_pending = false;
  bool m_arranging = false;
  bool m_folded = false;
};
