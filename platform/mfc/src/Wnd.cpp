/*
 * Implements CWnd, a window object laid over a QWidget, with its handles, messages, timers and
 * child lookup. AttachWidget binds the two: it enters the object and a CWndEvents helper in the
 * shared handle table and writes the handle into a property of the widget, by which FromWidget
 * finds the object again. EndWindow undoes the binding, whether the end comes from DestroyWindow,
 * DetachWidget, the destructor or the widget's own deletion. HandleLock guards the table.
 * WindowProc passes commands, timers and close requests to virtual methods and looks up other
 * messages among those set with MapMessage.
 */
#include "mfc/Wnd.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "WndEvents.h"
#include "mfc/FrameWnd.h"
#include "mfc/StandardIds.h"
#include "mfc/WinApp.h"

namespace {

constexpr char kHandleProperty[] = "quorvaneHwnd";

struct SBinding {
  CWnd* wnd;
  CWndEvents* events;
};

// Live windows by handle. Handles count up and are never reused, so a stale handle finds
// nothing.
struct SHandles {
  std::unordered_map<std::uintptr_t, SBinding> live;
  std::uintptr_t next = 0x10000;
};

SHandles& Handles() {
  static SHandles handles;
  return handles;
}

std::uintptr_t Key(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

// Goes from widget to object by way of the handle table, so a property left from an ended window
// gives null and not a dangling pointer. FromHandle takes HandleLock, so the caller must not hold
// it.
CWnd* BoundTo(const QWidget* widget) {
  if (widget == nullptr) return nullptr;
  const QVariant handle = widget->property(kHandleProperty);
  if (!handle.isValid()) return nullptr;
  return CWnd::FromHandle(
      reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle.toULongLong())));
}

}  // namespace

namespace mfcimpl {

// The lock is held from the lookup until the event is posted. EndWindow removes the entry under
// the same lock before it disposes of the helper, so the helper found here still exists when
// postEvent gets it. With an unknown handle the unique_ptr deletes the event; otherwise Qt's queue
// owns it.
bool PostToWindow(HWND hwnd, std::unique_ptr<QEvent> event) {
  std::lock_guard hold(HandleLock());
  const auto found = Handles().live.find(Key(hwnd));
  if (found == Handles().live.end()) return false;
  QCoreApplication::postEvent(found->second.events, event.release());
  return true;
}

// The mutex is not recursive. GetSafeHwnd, FromHandle and PostToWindow lock it themselves and must
// not be called while it is held.
std::mutex& HandleLock() {
  static std::mutex lock;
  return lock;
}

// Handed out by reference so that callers can change it; any value above 0 makes DisposeObject
// defer its deletions.
int& LoopDepth() {
  static int depth = 0;
  return depth;
}

// A deferred object is deleted once control is back in the event loop, so calls on it that are
// still on the stack can finish first.
void DisposeObject(QObject* object, bool later) {
  if (object == nullptr) return;
  if (later || LoopDepth() > 0) {
    object->deleteLater();
  } else {
    delete object;
  }
}

// The widget must not be null. A combo box takes the text only while it is editable; otherwise the
// last branch sets a window title, although WidgetText reads the current item of either kind.
void SetWidgetText(QWidget* widget, const QString& text) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    plain->setPlainText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget);
             combo != nullptr && combo->isEditable()) {
    combo->setEditText(text);
  } else {
    widget->setWindowTitle(text);
  }
}

QString WidgetText(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->toPlainText();
  if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  return widget->windowTitle();
}

// A preferred window without a widget counts as none, and the main window is tried next. The
// result can be null.
QWidget* ModalOwner(CWnd* preferred) {
  if (preferred != nullptr && preferred->GetWidget() != nullptr) return preferred->GetWidget();
  CWinApp* app = AfxGetApp();
  if (app != nullptr && app->m_pMainWnd != nullptr) return app->m_pMainWnd->GetWidget();
  return nullptr;
}

}  // namespace mfcimpl

CWnd::CWnd() : m_state(std::make_unique<SState>()) {}

// In a destructor the call reaches CWnd's own OnDestroy, not an override, because the derived part
// is already gone. A class that relies on its override must have DestroyWindow called earlier.
// PostNcDestroy is not called on this path.
CWnd::~CWnd() {
  if (m_state->handle != nullptr) {
    OnDestroy();
    EndWindow(true);
  }
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id) {
  return CreateEx(0, className, windowName, style, rect, parent, id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id) {
  // An object holds one window at a time; it can be created again once that window has ended.
  if (m_state->handle != nullptr || !AfxIsWinInit()) return FALSE;
  CREATESTRUCT cs;
  cs.hwndParent = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  cs.x = rect.left;
  cs.y = rect.top;
  // A default position leaves the size at 0, which for a top-level window means below that the
  // widget keeps its own size. A rect of 10, 20, 110, 70 gives 100 by 50.
  cs.cx = rect.left == CW_USEDEFAULT ? 0 : rect.right - rect.left;
  cs.cy = rect.top == CW_USEDEFAULT ? 0 : rect.bottom - rect.top;
  cs.style = style;
  cs.dwExStyle = exStyle;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  // An override may change cs, so the style, names, position and size are read from cs after this
  // and not from the parameters.
  if (!PreCreateWindow(cs)) return FALSE;
  QWidget* parentWidget = parent != nullptr ? parent->GetWidget() : nullptr;
  if ((cs.style & WS_CHILD) != 0 && parentWidget == nullptr) return FALSE;
  QWidget* widget = CreateWidget(cs, parentWidget);
  if (widget == nullptr) return FALSE;
  m_state->className = cs.lpszClass != nullptr ? cs.lpszClass : "";
  m_state->exStyle = cs.dwExStyle;
  // Bound before the geometry is set and OnCreate is called, so that both already work on a window
  // with a live handle.
  AttachWidget(widget, id, cs.style, true);
  if ((cs.style & WS_CHILD) != 0) {
    widget->setGeometry(cs.x, cs.y, std::max(cs.cx, 0), std::max(cs.cy, 0));
  } else {
    if (cs.cx > 0 && cs.cy > 0) widget->resize(cs.cx, cs.cy);
    if (cs.x != CW_USEDEFAULT && cs.y != CW_USEDEFAULT) widget->move(cs.x, cs.y);
  }
  if (cs.lpszName != nullptr) SetWindowText(cs.lpszName);
  if ((cs.style & WS_DISABLED) != 0) widget->setEnabled(false);
  // DestroyWindow ends in PostNcDestroy, where an override may delete the object, so nothing here
  // touches a member afterwards.
  if (OnCreate(&cs) == -1) {
    DestroyWindow();
    return FALSE;
  }
  if ((cs.style & WS_VISIBLE) != 0) {
    ShowWindow(SW_SHOW);
  } else if ((cs.style & WS_CHILD) != 0) {
    // Qt shows a child together with its parent unless the child was hidden explicitly.
    widget->hide();
  }
  return TRUE;
}

// Derived classes override this to supply another widget. Returning null makes CreateEx fail
// before anything is bound.
QWidget* CWnd::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) {
  auto* widget = new CPlainWidget(parent, (cs.style & WS_CHILD) != 0 ? Qt::Widget : Qt::Window);
  if (cs.cx > 0 && cs.cy > 0) widget->SetPreferredSize(QSize(cs.cx, cs.cy));
  return widget;
}

BOOL CWnd::AttachWidget(QWidget* widget, UINT id, DWORD style, bool owned) {
  if (widget == nullptr || m_state->handle != nullptr) return FALSE;
  auto* events = new CWndEvents(this);
  HWND handle;
  {
    // The handle is numbered, entered and stored in one locked step, so another thread finds
    // either no entry or a complete one.
    std::lock_guard hold(mfcimpl::HandleLock());
    SHandles& handles = Handles();
    handle = reinterpret_cast<HWND>(handles.next++);
    handles.live[Key(handle)] = {this, events};
    m_state->handle = handle;
    m_state->events = events;
  }
  m_state->widget = widget;
  m_state->id = id;
  m_state->style = style;
  m_state->owned = owned;
  widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(Key(handle)));
  events->Watch(widget);
  // The widget may be deleted under the object, with its parent: the binding then ends.
  QObject::connect(widget, &QObject::destroyed, events, [events] {
    CWnd* wnd = events->Wnd();
    if (wnd == nullptr) return;
    const bool main = AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == wnd;
    // QObject emits destroyed from its destructor, when the QWidget part no longer exists.
    // Clearing the pointer first keeps EndWindow from touching the widget and makes it put off the
    // helper's deletion.
    wnd->m_state->widget = nullptr;
    wnd->EndWindow(false);
    if (main) AfxPostQuitMessage(0);
  });
  OnAttached();
  // A view that arrives in this place changes what the frame has to lay out. SetDlgCtrlID does the
  // same for a window that gets the id later.
  if (id == AFX_IDW_PANE_FIRST) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
  }
  return TRUE;
}

void CWnd::OnAttached() {}

// Takes ownership: the control's object lives until this window object goes or SubclassDlgItem
// replaces it.
void CWnd::AdoptControl(std::unique_ptr<CWnd> control) {
  m_state->controls.push_back(std::move(control));
}

// Ends the binding without OnDestroy and leaves the widget alive for the caller. Gives null when
// there is no window.
QWidget* CWnd::DetachWidget() {
  QWidget* widget = m_state->widget;
  EndWindow(false);
  return widget;
}

// Does nothing the second time, as the handle is then null. The table entry goes first, so no
// thread can post to the helper any more; timers and event filters follow, and the helper and
// widget are disposed of last.
void CWnd::EndWindow(bool deleteWidget) {
  SState& s = *m_state;
  if (s.handle == nullptr) return;
  CWndEvents* events;
  {
    std::lock_guard hold(mfcimpl::HandleLock());
    Handles().live.erase(Key(s.handle));
    s.handle = nullptr;
    events = s.events;
    s.events = nullptr;
  }
  const bool dispatching = events->Dispatching();
  events->Forget();
  for (const auto& [id, qtId] : s.timers) events->killTimer(qtId);
  s.timers.clear();
  QWidget* widget = s.widget;
  s.widget = nullptr;
  if (widget != nullptr) {
    // The widget may live on and be bound to another object, as in SubclassDlgItem, so no trace of
    // the old handle may stay on it.
    widget->setProperty(kHandleProperty, QVariant());
    widget->removeEventFilter(events);
    // A scroll area receives its mouse and paint events on its viewport, a separate widget with a
    // filter of its own to remove.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
      area->viewport()->removeEventFilter(events);
    }
  }
  // The destroyed-signal path runs inside the helper's own slot: delete it from the loop.
  mfcimpl::DisposeObject(events, dispatching || widget == nullptr);
  if (deleteWidget && widget != nullptr) {
    // A deferred deletion would otherwise leave the widget on screen until the loop gets to it.
    widget->hide();
    mfcimpl::DisposeObject(widget, dispatching);
  }
}

// The order is fixed: this window's OnDestroy, then the end of its children, then the widget with
// all it contains, and PostNcDestroy last, since an override may delete the object there.
BOOL CWnd::DestroyWindow() {
  if (m_state->handle == nullptr) return FALSE;
  OnDestroy();
  // Children hear of their end before the widgets go with this one's.
  if (QWidget* widget = m_state->widget) {
    // Gathered before any handler runs, because handlers can change the widget tree. findChildren
    // goes through all levels, so windows inside child windows are in the list too.
    std::vector<CWnd*> children;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      if (CWnd* bound = BoundTo(child); bound != nullptr && bound->GetWidget() == child) {
        children.push_back(bound);
      }
    }
    for (CWnd* child : children) {
      // The OnDestroy of an earlier child may already have ended this window.
      if (child->m_state->handle == nullptr) continue;
      child->OnDestroy();
      child->EndWindow(false);
      child->PostNcDestroy();
    }
  }
  // Must be worked out before the window ends, as the handlers that follow may change or delete
  // what it compares.
  const bool main = AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd == this;
  EndWindow(true);
  if (main) AfxPostQuitMessage(0);
  PostNcDestroy();
  return TRUE;
}

HWND CWnd::GetSafeHwnd() const {
  std::lock_guard hold(mfcimpl::HandleLock());
  return m_state->handle;
}

// Null for a handle that is unknown or whose window has ended. The lock covers the lookup only,
// not the life of the object afterwards.
CWnd* CWnd::FromHandle(HWND hwnd) {
  std::lock_guard hold(mfcimpl::HandleLock());
  const auto found = Handles().live.find(Key(hwnd));
  return found != Handles().live.end() ? found->second.wnd : nullptr;
}

QWidget* CWnd::GetWidget() const { return m_state->widget; }

// Starts at the widget itself and climbs, so a plain Qt widget inside a control leads to the
// control's object.
CWnd* CWnd::FromWidget(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (CWnd* bound = BoundTo(widget)) return bound;
  }
  return nullptr;
}

CWndEvents* CWnd::GetEvents() const { return m_state->events; }

// Moves an existing control's widget to this object. The style is read while the widget is still
// bound, and detaching clears the old handle so that AttachWidget can bind the widget anew. If the
// parent owned the old object, erase_if deletes it, so current must not be used after that.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr || m_state->handle != nullptr) return FALSE;
  CWnd* current = parent->GetDlgItem(id);
  if (current == nullptr) return FALSE;
  const DWORD style = current->GetStyle();
  QWidget* widget = current->DetachWidget();
  std::erase_if(parent->m_state->controls, [current](const auto& c) { return c.get() == current; });
  return AttachWidget(widget, id, style, false);
}

// Begins one level up, or the window would find itself. Ancestors without a window object are
// passed over.
CWnd* CWnd::GetParent() const {
  QWidget* widget = m_state->widget;
  return widget != nullptr ? FromWidget(widget->parentWidget()) : nullptr;
}

namespace {

// The windows whose parent is the window of `widget`: the nearest bound widgets below it, also
// through widgets of no window of their own (a scrolled area's inside), as GetParent sees them.
template <typename Visit>
CWnd* FindChildWindow(const QWidget* widget, const Visit& visit) {
  for (QObject* child : widget->children()) {
    if (!child->isWidgetType()) continue;
    auto* shown = static_cast<QWidget*>(child);
    CWnd* bound = BoundTo(shown);
    if (bound != nullptr && bound->GetWidget() == shown) {
      // A bound child is visited but not entered, which keeps the search to direct child windows.
      // A visit that returns true ends it.
      if (visit(bound)) return bound;
    } else if (CWnd* found = FindChildWindow(shown, visit)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

CWnd* CWnd::GetDlgItem(UINT id) const {
  QWidget* widget = m_state->widget;
  if (widget == nullptr) return nullptr;
  return FindChildWindow(widget, [id](CWnd* child) { return child->GetDlgCtrlID() == id; });
}

CWnd* CWnd::GetDescendantWindow(UINT id) const {
  if (CWnd* direct = GetDlgItem(id)) return direct;
  QWidget* widget = m_state->widget;
  if (widget == nullptr) return nullptr;
  // FindChildWindow returns the child whose subtree holds the match, not the match itself, so the
  // lambda hands that out through found. Direct children were tried first and win over a deeper
  // window with the same id.
  CWnd* found = nullptr;
  FindChildWindow(widget, [id, &found](CWnd* child) {
    found = child->GetDescendantWindow(id);
    return found != nullptr;
  });
  return found;
}

UINT CWnd::GetDlgCtrlID() const { return m_state->id; }

void CWnd::SetDlgCtrlID(UINT id) {
  m_state->id = id;
  if (id == AFX_IDW_PANE_FIRST) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
  }
}

// The two state bits come from the widget at each call, since ShowWindow and EnableWindow do not
// update the stored style. Qt's isVisible also depends on the ancestors, so a child under a hidden
// parent reports no WS_VISIBLE.
DWORD CWnd::GetStyle() const {
  DWORD style = m_state->style & ~(WS_VISIBLE | WS_DISABLED);
  if (IsWindowVisible()) style |= WS_VISIBLE;
  if (!IsWindowEnabled()) style |= WS_DISABLED;
  return style;
}

DWORD CWnd::GetExStyle() const { return m_state->exStyle; }

// Returns whether the window was visible before, not whether the command succeeded.
BOOL CWnd::ShowWindow(int command) {
  QWidget* widget = m_state->widget;
  if (widget == nullptr) return FALSE;
  const BOOL wasVisible = widget->isVisible();
  switch (command) {
    case SW_HIDE:
      widget->hide();
      break;
    case SW_SHOWMAXIMIZED:
      widget->showMaximized();
      break;
    case SW_MINIMIZE:
      widget->showMinimized();
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      if (widget->isWindow()) {
        widget->showNormal();
      } else {
        widget->show();
      }
      break;
    default:
      widget->show();
      break;
  }
  return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
  return m_state->widget != nullptr && m_state->widget->isVisible();
}

// Returns TRUE when the window was disabled before the call, whatever is asked for now.
BOOL CWnd::EnableWindow(BOOL enable) {
  QWidget* widget = m_state->widget;
  if (widget == nullptr) return FALSE;
  const BOOL wasDisabled = !widget->isEnabled();
  widget->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
  return m_state->widget != nullptr && m_state->widget->isEnabled();
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  if (QWidget* widget = m_state->widget) widget->setGeometry(x, y, width, height);
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
  MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

void CWnd::GetClientRect(RECT* rect) const {
  QWidget* widget = m_state->widget;
  *rect = widget != nullptr ? RECT{0, 0, widget->width(), widget->height()} : RECT{0, 0, 0, 0};
}

void CWnd::GetWindowRect(RECT* rect) const {
  QWidget* widget = m_state->widget;
  if (widget == nullptr) {
    *rect = RECT{0, 0, 0, 0};
    return;
  }
  // Measured from the widget's own corner, so a top-level window's title bar and frame are left
  // out. An origin of 100, 50 and a size of 300 by 200 give 100, 50, 400, 250.
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  *rect = RECT{origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
}

// Without a widget the point stays as it was, and so does a rect, whose corners pass through here.
void CWnd::ScreenToClient(POINT* point) const {
  if (QWidget* widget = m_state->widget) {
    const QPoint local = widget->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{local.x(), local.y()};
  }
}

void CWnd::ScreenToClient(RECT* rect) const {
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ScreenToClient(&topLeft);
  ScreenToClient(&bottomRight);
  *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::ClientToScreen(POINT* point) const {
  if (QWidget* widget = m_state->widget) {
    const QPoint global = widget->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{global.x(), global.y()};
  }
}

void CWnd::ClientToScreen(RECT* rect) const {
  POINT topLeft{rect->left, rect->top};
  POINT bottomRight{rect->right, rect->bottom};
  ClientToScreen(&topLeft);
  ClientToScreen(&bottomRight);
  *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::SetWindowText(LPCSTR text) {
  if (QWidget* widget = m_state->widget) mfcimpl::SetWidgetText(widget, mfcimpl::ToQt(text));
}

std::string CWnd::GetWindowText() const {
  QWidget* widget = m_state->widget;
  return widget != nullptr ? mfcimpl::FromQt(mfcimpl::WidgetText(widget)) : std::string();
}

CWnd* CWnd::SetFocus() {
  CWnd* previous = GetFocus();
  QWidget* widget = m_state->widget;
  if (widget == nullptr) return previous;
  if (widget->focusPolicy() == Qt::NoFocus) {
    // The first tab stop inside takes it, as a dialog gives its focus to its first control.
    for (QWidget* next = widget->nextInFocusChain(); next != nullptr && next != widget;
         next = next->nextInFocusChain()) {
      // The focus chain is a ring through the whole top-level window, hence the ancestor test.
      // isVisibleTo asks whether the control would show once widget does, so a dialog not yet on
      // screen still finds its first control.
      if (widget->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 &&
          next->isVisibleTo(widget) && next->isEnabled()) {
        next->setFocus(Qt::OtherFocusReason);
        return previous;
      }
    }
  }
  widget->setFocus(Qt::OtherFocusReason);
  return previous;
}

CWnd* CWnd::GetFocus() { return FromWidget(QApplication::focusWidget()); }

void CWnd::SetRedraw(BOOL redraw) {
  if (QWidget* widget = m_state->widget) widget->setUpdatesEnabled(redraw != FALSE);
}

void CWnd::Invalidate(BOOL) {
  if (QWidget* widget = m_state->widget) widget->update();
}

void CWnd::UpdateWindow() {
  QWidget* widget = m_state->widget;
  // repaint draws before it returns, whereas the update call in Invalidate only queues a paint.
  if (widget != nullptr && widget->isVisible()) widget->repaint();
}

void CWnd::SetIcon(HICON icon, BOOL) {
  const QIcon* image = mfcimpl::IconOf(icon);
  if (QWidget* widget = m_state->widget; widget != nullptr && image != nullptr) {
    widget->setWindowIcon(*image);
  }
}

void CWnd::DragAcceptFiles(BOOL accept) {
  m_state->acceptFiles = accept != FALSE;
  QWidget* widget = m_state->widget;
  if (widget == nullptr) return;
  widget->setAcceptDrops(m_state->acceptFiles);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    area->viewport()->setAcceptDrops(m_state->acceptFiles);
  }
}

// Replaces a running timer with the same id; id 0 is refused. startTimer takes an int, so
// 3000000000 is cut to 2147483647 instead of turning negative.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT milliseconds) {
  if (m_state->events == nullptr || id == 0) return 0;
  KillTimer(id);
  const int qtId =
      m_state->events->startTimer(static_cast<int>(std::min<UINT>(milliseconds, INT32_MAX)));
  if (qtId == 0) return 0;
  m_state->timers[id] = qtId;
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  const auto found = m_state->timers.find(id);
  if (found == m_state->timers.end() || m_state->events == nullptr) return FALSE;
  m_state->events->killTimer(found->second);
  m_state->timers.erase(found);
  return TRUE;
}

// Calls the handler directly, so it works only on the widget's own thread. From another thread
// nothing is delivered, and the 0 returned looks the same as a handler's 0.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_state->widget == nullptr || QThread::currentThread() != m_state->widget->thread()) return 0;
  const LRESULT result = WindowProc(message, wParam, lParam);
  mfcimpl::RequestIdle();
  return result;
}

// A later handler for the same message replaces the earlier one. WindowProc deals with WM_COMMAND,
// WM_TIMER and WM_CLOSE before it looks here, so handlers set for those are not reached through
// it.
void CWnd::MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  m_state->messages[message] = std::move(handler);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }
void CWnd::OnDestroy() {}
void CWnd::PostNcDestroy() {}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnSetFocus(CWnd*) {}
void CWnd::OnKillFocus(CWnd*) {}
void CWnd::OnClose() { DestroyWindow(); }
void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnDropFiles(const std::vector<std::string>&) {}

// The low 16 bits hold the command id and the high 16 the notification code: 0x00018005 is id
// 0x8005 with code 1. Only code 0 with lParam 0 is checked against the update handler first.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (code == 0 && lParam == 0) {
    // A menu item or accelerator whose command has become disabled since it was shown.
    CCmdUI state(id);
    OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    if (!state.m_bEnabled) return FALSE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      return OnCommand(wParam, lParam);
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      break;
  }
  const auto found = m_state->messages.find(message);
  return found != m_state->messages.end() ? found->second(wParam, lParam) : 0;
}

// Sends the notification along the parent's command route under this window's own id. FALSE means
// there is no parent or that the route did not handle it.
BOOL CWnd::NotifyParent(int code, void* detail) {
  CWnd* parent = GetParent();
  const BOOL handled =
      parent != nullptr ? parent->OnCmdMsg(GetDlgCtrlID(), code, detail, nullptr) : FALSE;
  mfcimpl::RequestIdle();
  return handled;
}

// The same style gives the same pointer each time. Entries are never removed or changed, and a
// std::map does not move them, so the pointer stays valid while later styles are added.
LPCSTR AfxRegisterWndClass(UINT classStyle) {
  static std::mutex lock;
  static std::map<UINT, std::string> names;
  std::lock_guard hold(lock);
  auto [entry, added] = names.try_emplace(classStyle, "QuorvaneWnd:" + std::to_string(classStyle));
  return entry->second.c_str();
}
