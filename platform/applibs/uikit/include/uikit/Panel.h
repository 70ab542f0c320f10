#pragma once
// A settings panel: a child window that shows one object (a conversion item, the conversion
// data, an input file) and lets the user change it. Panels sit in the sections of a container
// (ContainerPanel.h); a panel may have child panels attached below it in its section.
//
// A panel listens to the object it shows: when the object changes (any message of its own) the
// panel shows it again, and when it is destroyed the panel shows nothing. With auto show the
// panel is shown only while it shows an object.
//
// A subclass makes its controls in OnBuild, laid out by rows (AddRow) or with Qt's layouts on
// GetWidget(), and fills them in OnShowObject.

#include <string>
#include <vector>

#include "BasicUtils/Broadcaster.h"
#include "BasicUtils/PersistObject.h"
#include "mfc/Wnd.h"

class QFormLayout;
class QLabel;
class CContainerPanel;

class CPanel : public CWnd, public CListener {
 public:
  CPanel();
  ~CPanel() override;

  // Makes the panel's window inside parent and its controls.
  BOOL CreatePanel(CWnd* parent, UINT id = 0);

  // Null shows nothing.
  void SetObject(CPersistObject* object);
  CPersistObject* GetObject() const { return m_object; }
  void SetAutoShow(bool autoShow);
  bool GetAutoShow() const { return m_autoShow; }
  // Whether the panel is to be shown now.
  virtual bool WantsShown() const;
  // What its section shows when none of its panels is shown; empty for nothing.
  virtual std::string GetEmptyText() const { return {}; }

  // Shown below this panel, in its section, in the order attached. Makes the child's window.
  void AttachChildPanel(CPanel* child);
  const std::vector<CPanel*>& GetChildPanels() const { return m_children; }

  bool ListenToMessage(LONG code, void* p, void* q) override;

 protected:
  // A plain widget whose size its rows decide.
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;
  virtual void OnBuild() {}
  // Shows the object (null: nothing); called when it is set and when it changes.
  virtual void OnShowObject(CPersistObject* object) = 0;
  // Shows the current object again.
  void Refresh() { OnShowObject(m_object); }
  // The container re-arranges its sections (after a panel's size or visibility changed).
  void RequestArrange();

  // Rows of label and control, top to bottom.
  QFormLayout* Form();
  void AddRow(const char* label, CWnd& control);
  // A read-only text row; answers its label for SetText.
  QLabel* AddTextRow(const char* label);
  // A row of a name or a path, one line: what does not fit is cut in the middle with an
  // ellipsis, and the whole text is the row's tip.
  QLabel* AddNameRow(const char* label);
  static void SetText(QLabel* label, const std::string& text);

 private:
  CPersistObject* m_object = nullptr;  // not owned
  bool m_autoShow = false;
  std::vector<CPanel*> m_children;  // not owned
  QFormLayout* m_form = nullptr;
};
