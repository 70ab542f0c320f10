/*
 * Implements a toolbar of text buttons on a QToolBar. LoadToolBar, which needs the window to
 * exist, makes an action for each button of a resource and records it with its id. A triggered
 * action sends WM_COMMAND to the bar's parent window, while OnUpdateCmdUI lets the target's
 * handlers enable and check the actions through CToolCmdUI. The widget itself widens or narrows
 * its buttons as its own width changes.
 */
#include <QAction>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <algorithm>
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
  // The first call makes the action checkable, even with 0, so a command whose handler never calls
  // this keeps a plain button. Every value but 0 shows as checked. setChecked does not emit
  // triggered, so no command is sent from here.
  void SetCheck(int check) override {
    CCmdUI::SetCheck(check);
    m_action->setCheckable(true);
    m_action->setChecked(check != 0);
  }
  void SetText(LPCSTR) override {}  // a button keeps its caption

 private:
  QAction* m_action;
};

// Buttons are the resource's size while the bar has the room, and as small as their captions
// when it has not, so that none goes into the bar's overflow before it must.
class CToolBarWidget : public QToolBar {
 public:
  explicit CToolBarWidget(QWidget* parent) : QToolBar(parent) {}
  void SetButtonSize(QSize size) {
    m_button = size;
    // Forgets the last answer, or Fit would return early and leave the old size on the buttons.
    m_roomy = -1;
    Fit();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    // Done first, so that the base class handles the resize with the new minimum sizes in place.
    Fit();
    QToolBar::resizeEvent(e);
  }

 private:
  // Adds up the width the bar needs with its buttons at full size and compares it with the width
  // it has. Three buttons with captions 30 wide, a button width of 50, spacing 4 and no margins
  // need 3 * 54 = 162: a bar of 200 is roomy, one of 150 is not.
  void Fit() {
    const int spacing = layout() != nullptr ? layout()->spacing() : 0;
    int wanted = contentsMargins().left() + contentsMargins().right();
    for (QAction* action : actions()) {
      const QWidget* shown = widgetForAction(action);
      if (shown == nullptr) continue;
      // The size hint does not include the minimum size set below, so the sum is the same in both
      // states and the answer does not swing back and forth.
      const int own = shown->sizeHint().width();
      wanted += (action->isSeparator() ? own : std::max(own, m_button.width())) + spacing;
    }
    const int roomy = wanted <= width() ? 1 : 0;
    // New minimum sizes make Qt lay out the bar again, so they are set only when the answer
    // changes.
    if (roomy == m_roomy) return;
    m_roomy = roomy;
    for (QAction* action : actions()) {
      if (QWidget* shown = widgetForAction(action); shown != nullptr && !action->isSeparator())
        shown->setMinimumSize(roomy != 0 ? m_button.width() : 0, m_button.height());
    }
  }

  QSize m_button;
  int m_roomy = -1;  // whether the buttons have their size; -1 until known
};

}  // namespace

// Parallel vectors: one index serves both, and separators take a place in each.
struct CToolBar::SBar {
  std::vector<UINT> ids;
  std::vector<QPointer<QAction>> actions;
};

CToolBar::CToolBar() : m_bar(std::make_unique<SBar>()) {}

CToolBar::~CToolBar() = default;

QWidget* CToolBar::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  auto* bar = new CToolBarWidget(parent);
  bar->setObjectName("toolbar");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return bar;
}

// The unnamed extended style is ignored, so Create can pass 0 for it.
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
  // Checked before anything is cleared, so an unknown resource leaves the present buttons alone.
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
      mfcimpl::ApplyPrompt(action, button.id, text);
      const UINT id = button.id;
      // events is also the connection's context, so Qt drops the connection when that helper is
      // deleted. The parent is looked up at each click, not kept, and without one the click does
      // nothing.
      QObject::connect(action, &QAction::triggered, events, [events, id] {
        CWnd* wnd = events->Wnd();
        CWnd* owner = wnd != nullptr ? wnd->GetParent() : nullptr;
        if (owner != nullptr) owner->PostMessage(WM_COMMAND, id);
      });
    }
    m_bar->ids.push_back(button.id);
    m_bar->actions.emplace_back(action);
  }
  // Comes last because Fit measures the actions just added. It takes dynamic_cast, as
  // CToolBarWidget has no Q_OBJECT for qobject_cast to tell it by.
  if (auto* fitted = dynamic_cast<CToolBarWidget*>(bar))
    fitted->SetButtonSize(QSize(resource->buttonWidth, resource->buttonHeight));
  return TRUE;
}

int CToolBar::GetCount() const { return static_cast<int>(m_bar->ids.size()); }

UINT CToolBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? m_bar->ids[index] : ID_SEPARATOR;
}

int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (m_bar->ids[i] == id) return i;
  }
  return -1;
}

// A bad index and an action Qt has deleted both give an empty string; the two state queries below
// answer FALSE for them.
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
    // Skipped entries still count in i, so the index a handler sees is the one GetItemID takes.
    if (m_bar->ids[i] == ID_SEPARATOR || action == nullptr) continue;
    CToolCmdUI ui(action, m_bar->ids[i], static_cast<UINT>(i));
    ui.DoUpdate(target, disableIfNoHandler);
  }
}
