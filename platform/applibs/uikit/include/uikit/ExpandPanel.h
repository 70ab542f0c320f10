#pragma once
// One section of a container: a caption that folds and unfolds it, and its panels from top to
// bottom (the first and those attached below it).

#include <string>
#include <vector>

#include "mfc/Wnd.h"

class CPanel;
class QLabel;
class QToolButton;
class QVBoxLayout;

class CExpandPanel : public CWnd {
 public:
  CExpandPanel();
  ~CExpandPanel() override;

  BOOL CreateSection(CWnd* parent, const char* caption);
  std::string GetCaption() const;
  // The section's first panel; its window is made inside the section.
  BOOL SetPanel(CPanel* panel);
  CPanel* GetPanel() const { return m_panel; }
  // The first panel and every panel attached below it, in order.
  std::vector<CPanel*> GetPanels() const;

  void SetExpanded(bool expanded);
  bool IsExpanded() const { return m_expanded; }
  // Shows and hides the panels as they want, and the empty text when none is shown.
  void Arrange();
  // The height the section needs at `width` pixels.
  int NeededHeight(int width) const;

 protected:
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  friend class CContainerPanel;
  void Place(CPanel* panel);
  CPanel* m_panel = nullptr;  // not owned
  bool m_expanded = true;
  QToolButton* m_caption = nullptr;
  QLabel* m_empty = nullptr;
  QVBoxLayout* m_layout = nullptr;
};
