/*
 * Implements frame windows on QMainWindow: menu bar, accelerators, central pane, status text and
 * idle updates. LoadFrame stores the resource id before it creates the window, because OnCreate
 * loads the menu, accelerators and icon by that id. Menu items and accelerators both post
 * WM_COMMAND to the frame, and OnCmdMsg offers a command to the pane, the frame and then the
 * application. Frames stay in a shared list from constructor to destructor, and the idle pass
 * walks that list.
 */
#include "mfc/FrameWnd.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <algorithm>
#include <vector>

#include "FrameList.h"
#include "Keys.h"
#include "MenuBuilder.h"
#include "WndEvents.h"
#include "mfc/ControlBars.h"
#include "mfc/Menu.h"
#include "mfc/WinApp.h"

namespace {

// A local static is built on first use, so even a frame constructed during static initialization
// finds the list ready. The pointers are not owned.
std::vector<CFrameWnd*>& Frames() {
  static std::vector<CFrameWnd*> frames;
  return frames;
}

}  // namespace

void mfcimpl::UpdateFramesOnIdle() {
  // Walks a copy, since an update may create or destroy frames and so change the list. A frame
  // added meanwhile waits for the next pass.
  const std::vector<CFrameWnd*> frames = Frames();
  for (CFrameWnd* frame : frames) {
    // A frame may end while another updates.
    if (std::find(Frames().begin(), Frames().end(), frame) == Frames().end()) continue;
    // Frames register in their constructor, before they have a window.
    if (frame->GetSafeHwnd() != nullptr) frame->OnIdleUpdateCmdUI();
  }
}

struct CFrameWnd::SFrame {
  UINT resourceId = 0;
  CMenu loadedMenu;
  // Not owned: either loadedMenu or a caller's menu, which has to live for as long as DrawMenuBar
  // may read it.
  CMenu* menu = nullptr;
  // The actions are children of the window and can go with it; QPointer then turns null, so
  // deleting through it later does nothing.
  std::vector<QPointer<QAction>> accelerators;
};

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

CFrameWnd::CFrameWnd() : m_frame(std::make_unique<SFrame>()) { Frames().push_back(this); }

CFrameWnd::~CFrameWnd() {
  // Leaves the list first, so the idle pass cannot reach a frame that is being destroyed. The
  // window then goes while m_frame still exists, as members are destroyed after this body.
  std::erase(Frames(), this);
  DestroyWindow();
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent) {
  m_frame->resourceId = resourceId;
  std::string text;
  std::string title;
  AfxLoadString(resourceId, &text);
  AfxExtractSubString(&title, text, 0);
  // The title is the first line of the string resource: "Editor\nDocument" gives "Editor".
  // WS_CHILD is masked out because a frame is a top-level window.
  return CreateEx(0, nullptr, title.c_str(), style & ~WS_CHILD, rectDefault, parent, 0);
}

QWidget* CFrameWnd::CreateWidget(const CREATESTRUCT&, QWidget* parent) {
  return new QMainWindow(parent, Qt::Window);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT) {
  const UINT id = m_frame->resourceId;
  // No id means the frame was created without LoadFrame, so there are no resources to load.
  if (id == 0) return 0;
  if (m_frame->loadedMenu.LoadMenu(id)) SetMenu(&m_frame->loadedMenu);
  LoadAccelTable(id);
  if (AfxGetApp() != nullptr) {
    if (HICON icon = AfxGetApp()->LoadIcon(id)) SetIcon(icon, TRUE);
  }
  return 0;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, SCmdHandlerInfo* handlerInfo) {
  CWnd* pane = GetMainPane();
  // The pane comes first, so it can handle an id that the frame or the application handles too.
  // The first taker ends the search.
  if (pane != nullptr && pane->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(id, code, extra, handlerInfo) ? TRUE : FALSE;
}

CWnd* CFrameWnd::GetMainPane() const { return GetDlgItem(AFX_IDW_PANE_FIRST); }

void CFrameWnd::RecalcLayout() {
  auto* window = qobject_cast<QMainWindow*>(GetWidget());
  CWnd* pane = GetMainPane();
  if (window == nullptr || pane == nullptr || pane->GetWidget() == nullptr) return;
  // QMainWindow owns its central widget and deletes a different one that it replaces, so it is set
  // only when the pane's widget has changed.
  if (window->centralWidget() != pane->GetWidget()) window->setCentralWidget(pane->GetWidget());
}

// Works before the window exists: the pointer is kept and DrawMenuBar returns early. Null takes
// the bar away.
BOOL CFrameWnd::SetMenu(CMenu* menu) {
  m_frame->menu = menu;
  DrawMenuBar();
  return TRUE;
}

CMenu* CFrameWnd::GetMenu() const { return m_frame->menu; }

void CFrameWnd::DrawMenuBar() {
  auto* window = qobject_cast<QMainWindow*>(GetWidget());
  if (window == nullptr) return;
  CMenu* menu = m_frame->menu;
  if (menu == nullptr) {
    window->setMenuWidget(nullptr);
    return;
  }
  // The bar is rebuilt from the CMenu on each call, so later changes to the menu's top-level items
  // show only after another call. setMenuBar below gives the window the new bar and disposes of
  // the old one.
  auto* bar = new QMenuBar(window);
  CWndEvents* events = GetEvents();
  // Looks the window up when the item is triggered, not now, as the CWnd may be gone by then.
  // Posting lets the command run after the menu's signal has returned, so a handler can rebuild
  // the bar.
  const auto post = [events](UINT id) {
    if (CWnd* wnd = events->Wnd()) wnd->PostMessage(WM_COMMAND, id);
  };
  for (const auto& item : menu->m_items) {
    if (item->separator) {
      bar->addSeparator();
    } else if (item->popup) {
      QMenu* popup = bar->addMenu(mfcimpl::ToQt(item->text.c_str()));
      CMenuBuilder::Fill(popup, item->popup.get(), this, true, post);
    } else {
      QAction* action = bar->addAction(mfcimpl::ToQt(item->text.c_str()));
      action->setData(item->id);
      // Copied for the lambda, which must not depend on the menu item still being there.
      const UINT id = item->id;
      QObject::connect(action, &QAction::triggered, events, [post, id] { post(id); });
    }
  }
  window->setMenuBar(bar);
}

BOOL CFrameWnd::LoadAccelTable(UINT resourceId) {
  QWidget* window = GetWidget();
  const SAccelTableResource* table = AfxFindAccelerators(resourceId);
  // Returns before anything is deleted, so a missing table leaves the current accelerators
  // working.
  if (window == nullptr || table == nullptr) return FALSE;
  for (const QPointer<QAction>& action : m_frame->accelerators) delete action.data();
  m_frame->accelerators.clear();
  // One action per command, holding its keys in the table's order.
  std::vector<std::pair<UINT, QList<QKeySequence>>> commands;
  for (const SAccelResource& entry : table->entries) {
    const QKeySequence key = mfcimpl::AccelKey(entry);
    // A command whose keys all lack an equivalent gets no action.
    if (key.isEmpty()) continue;
    // A linear search over a vector keeps the commands in table order too. Two entries for one
    // command, say Ctrl+Z and Alt+Backspace, end as one action with two shortcuts.
    auto found = std::find_if(commands.begin(), commands.end(),
                              [&](const auto& c) { return c.first == entry.command; });
    if (found == commands.end()) {
      commands.emplace_back(entry.command, QList<QKeySequence>{key});
    } else {
      found->second.append(key);
    }
  }
  CWndEvents* events = GetEvents();
  for (const auto& [command, keys] : commands) {
    auto* action = new QAction(window);
    action->setData(command);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    const UINT id = command;
    QObject::connect(action, &QAction::triggered, events, [events, id] {
      if (CWnd* wnd = events->Wnd()) wnd->PostMessage(WM_COMMAND, id);
    });
    // The shortcut takes effect only once the action belongs to a widget.
    window->addAction(action);
    m_frame->accelerators.emplace_back(action);
  }
  return TRUE;
}

void CFrameWnd::SetMessageText(LPCSTR text) {
  auto* bar = dynamic_cast<CStatusBar*>(GetDescendantWindow(AFX_IDW_STATUS_BAR));
  // The cast also yields null for a missing window, so a frame without a status bar ignores the
  // text.
  if (bar != nullptr) bar->SetMessageText(text);
}

void CFrameWnd::SetMessageText(UINT stringId) {
  auto* bar = dynamic_cast<CStatusBar*>(GetDescendantWindow(AFX_IDW_STATUS_BAR));
  if (bar == nullptr) return;
  std::string text;
  std::string prompt;
  AfxLoadString(stringId, &text);
  // Only the first line is the prompt: "Save the file\nSave" shows "Save the file".
  AfxExtractSubString(&prompt, text, 0);
  // Without a message pane the idle message is the panes themselves.
  if (stringId == AFX_IDS_IDLEMESSAGE && bar->CommandToIndex(ID_SEPARATOR) < 0) prompt.clear();
  bar->SetMessageText(prompt.c_str());
}

void CFrameWnd::SetTitle(LPCSTR title) { SetWindowText(title); }

std::string CFrameWnd::GetTitle() const { return GetWindowText(); }

void CFrameWnd::OnIdleUpdateCmdUI() {
  QWidget* window = GetWidget();
  if (window == nullptr) return;
  for (QObject* child : window->children()) {
    if (!child->isWidgetType()) continue;
    auto* bar = dynamic_cast<CControlBar*>(CWnd::FromWidget(static_cast<QWidget*>(child)));
    // Accepts a bar only through its own widget, so a lookup that ends at another window's bar
    // does not update it here.
    if (bar != nullptr && bar->GetWidget() == child) bar->OnUpdateCmdUI(this, TRUE);
  }
}
