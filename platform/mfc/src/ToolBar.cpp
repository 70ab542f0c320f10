/*
 * Builds a row of text buttons from a toolbar resource and sends their commands to the parent
 * window. LoadToolBar fills two lists, ids and actions, that share one index; the queries and the
 * update pass rely on them staying the same length and order. A click posts WM_COMMAND to the
 * toolbar's parent, and OnUpdateCmdUI lets the target's handlers enable or check each button
 * through CToolCmdUI. The widget must exist before buttons are loaded.
 */
#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <vector>

#include "MenuBuilder.h"
#include "WndEvents.h"
#include "mfc/ControlBars.h"
#include "mfc/FrameWnd.h"

namespace {

class CToolCmdUI : public CCmdUI {
 public:
  CToolCmdUI(QAction* action, UINT id, UINT index) : CCmdUI(id), m_action(action) {
    m_nIndex = index;
  }
  void Enable(BOOL on) override {
    CCmdUI::Enable(on);
    m_action->setEnabled(on != FALSE);
  }
  void SetCheck(int check) override {
    CCmdUI::SetCheck(check);
    // Qt ignores setChecked on an action that is not checkable, so this comes first.
    m_action->setCheckable(true);
    m_action->setChecked(check != 0);
  }
  void SetText(LPCSTR) override {}  // a button keeps its caption

 private:
  QAction* m_action;
};

}  // namespace

struct CToolBar::SBar {
  std::vector<UINT> ids;
  // The toolbar widget owns the actions; a QPointer turns null when its action is destroyed, which
  // the queries below report as empty text or FALSE.
  std::vector<QPointer<QAction>> actions;
};

CToolBar::CToolBar() : m_bar(std::make_unique<SBar>()) {}

CToolBar::~CToolBar() = default;

QWidget* CToolBar::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  auto* bar = new QToolBar(parent);
  bar->setObjectName("toolbar");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return bar;
}

// The unnamed DWORD is ignored. Under a QMainWindow the bar docks at the top; under another parent
// it is just a child widget.
BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, UINT id) {
  if (parent == nullptr || !CWnd::Create(nullptr, nullptr, style | WS_CHILD, CRect(), parent, id)) {
    return FALSE;
  }
  if (auto* window = qobject_cast<QMainWindow*>(parent->GetWidget())) {
    window->addToolBar(Qt::TopToolBarArea, static_cast<QToolBar*>(GetWidget()));
  }
  return TRUE;
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, 0, style, id); }

BOOL CToolBar::LoadToolBar(UINT resourceId) {
  auto* bar = qobject_cast<QToolBar*>(GetWidget());
  const SToolBarResource* resource = AfxFindToolBar(resourceId);
  // Both checks come before the clearing, so a failed load keeps the present buttons.
  if (bar == nullptr || resource == nullptr) return FALSE;
  bar->clear();
  m_bar->ids.clear();
  m_bar->actions.clear();
  CWndEvents* events = GetEvents();
  for (const SToolBarButtonResource& button : resource->buttons) {
    QAction* action;
    if (button.id == ID_SEPARATOR) {
      action = bar->addSeparator();
    } else {
      const QString text = mfcimpl::ToQt(button.text);
      action = bar->addAction(text);
      action->setData(button.id);
      // The caption serves as the tooltip when the command's string has no second part.
      mfcimpl::ApplyPrompt(action, button.id, text);
      if (QWidget* shown = bar->widgetForAction(action)) {
        shown->setMinimumSize(resource->buttonWidth, resource->buttonHeight);
      }
      const UINT id = button.id;
      // Using events as the context object ends the connection when events is destroyed. The
      // window and its parent are looked up at click time, so a click with either one gone does
      // nothing.
      QObject::connect(action, &QAction::triggered, events, [events, id] {
        CWnd* wnd = events->Wnd();
        CWnd* owner = wnd != nullptr ? wnd->GetParent() : nullptr;
        if (owner != nullptr) owner->PostMessage(WM_COMMAND, id);
      });
    }
    // Separators are recorded too, so that positions match the resource: for a button, a separator
    // and a button, the second button has index 2.
    m_bar->ids.push_back(button.id);
    m_bar->actions.emplace_back(action);
  }
  return TRUE;
}

int CToolBar::GetCount() const { return static_cast<int>(m_bar->ids.size()); }

// A bad index gives ID_SEPARATOR, the same answer as a real separator, so check against GetCount
// where the difference matters.
UINT CToolBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? m_bar->ids[index] : ID_SEPARATOR;
}

int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (m_bar->ids[i] == id) return i;
  }
  return -1;
}

std::string CToolBar::GetButtonText(int index) const {
  if (index < 0 || index >= GetCount() || m_bar->actions[index].isNull()) return "";
  return mfcimpl::FromQt(m_bar->actions[index]->text());
}

BOOL CToolBar::IsButtonEnabled(int index) const {
  return index >= 0 && index < GetCount() && !m_bar->actions[index].isNull() &&
         m_bar->actions[index]->isEnabled();
}

BOOL CToolBar::IsButtonChecked(int index) const {
  return index >= 0 && index < GetCount() && !m_bar->actions[index].isNull() &&
         m_bar->actions[index]->isChecked();
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  for (int i = 0; i < GetCount(); ++i) {
    QAction* action = m_bar->actions[i];
    // The null test skips actions already destroyed, since CToolCmdUI uses its pointer unchecked.
    if (m_bar->ids[i] == ID_SEPARATOR || action == nullptr) continue;
    CToolCmdUI ui(action, m_bar->ids[i], static_cast<UINT>(i));
    // Unlike the status bar, the caller's choice is passed on, so buttons without a handler can be
    // disabled.
    ui.DoUpdate(target, disableIfNoHandler);
  }
}
