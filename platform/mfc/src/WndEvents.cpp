// A window's side of Qt's event loop: its widget's events translated into the window's
// handlers, and the messages and calls posted to it.
#include "WndEvents.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimerEvent>
#include <QUrl>
#include <memory>
#include <utility>

namespace {

// Set when a context-menu request has gone up to the top window unanswered.
thread_local bool sContextMenuUnhandled = false;

// A posted message, or a posted call when call is set.
class CPostedEvent : public QEvent {
 public:
  // The type number is registered on the first call and kept, so events made on different threads
  // carry the same one. CWndEvents::event compares against it before it casts.
  static Type Kind() {
    static const int kind = QEvent::registerEventType();
    return static_cast<Type>(kind);
  }
  CPostedEvent(UINT message, WPARAM wParam, LPARAM lParam)
      : QEvent(Kind()), m_message(message), m_wParam(wParam), m_lParam(lParam) {}
  explicit CPostedEvent(std::function<void()> call) : QEvent(Kind()), m_call(std::move(call)) {}

  UINT m_message = 0;
  WPARAM m_wParam = 0;
  LPARAM m_lParam = 0;
  std::function<void()> m_call;
};

// Links that are not local files are skipped: a drop of one file and one web address yields one
// path. The drag and drop cases take an empty result as a drag that is not theirs.
std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> paths;
  if (mime == nullptr || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) paths.push_back(mfcimpl::FromQt(url.toLocalFile()));
  }
  return paths;
}

}  // namespace

void CWndEvents::Watch(QWidget* widget) {
  widget->installEventFilter(this);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    // A scroll area receives its mouse, context-menu and drop events through its viewport, so a
    // filter on the area alone would miss them.
    area->viewport()->installEventFilter(this);
  }
}

bool CWndEvents::event(QEvent* e) {
  // Everything else goes to QObject::event, which is also what calls timerEvent.
  if (e->type() != CPostedEvent::Kind()) return QObject::event(e);
  { std::lock_guard barrier(mfcimpl::HandleLock()); }
  auto* posted = static_cast<CPostedEvent*>(e);
  // After Forget() an event still in the queue is consumed without being run.
  if (m_wnd != nullptr) {
    // A count rather than a flag, because a handler may run a nested event loop that dispatches
    // here again: 1, 2, back to 1, and Dispatching() still holds for the outer call.
    ++m_depth;
    // An empty function does not count as a call, so such an event goes to WindowProc as message
    // 0.
    if (posted->m_call) {
      posted->m_call();
    } else {
      m_wnd->WindowProc(posted->m_message, posted->m_wParam, posted->m_lParam);
    }
    --m_depth;
  }
  mfcimpl::RequestIdle();
  return true;
}

void CWndEvents::timerEvent(QTimerEvent* e) {
  if (m_wnd == nullptr) return;
  for (const auto& [id, qtId] : m_wnd->m_state->timers) {
    // The map is keyed by the window's own timer id, so Qt's id has to be searched for. With an
    // entry 5 → 12, Qt's timer 12 reaches the window as WM_TIMER with wParam 5.
    if (qtId != e->timerId()) continue;
    ++m_depth;
    m_wnd->WindowProc(WM_TIMER, id, 0);
    --m_depth;
    mfcimpl::RequestIdle();
    // Leaving right after the call means the loop never steps on through a map the handler may
    // have changed.
    return;
  }
}

bool CWndEvents::eventFilter(QObject* watched, QEvent* e) {
  if (m_wnd == nullptr || !watched->isWidgetType()) return false;
  ++m_depth;
  const bool filtered = FilterWidgetEvent(static_cast<QWidget*>(watched), e);
  --m_depth;
  return filtered;
}

bool CWndEvents::FilterWidgetEvent(QWidget* widget, QEvent* e) {
  CWnd& wnd = *m_wnd;
  const bool self = widget == wnd.GetWidget();
  switch (e->type()) {
    case QEvent::Resize:
      if (self) {
        const QSize size = static_cast<QResizeEvent*>(e)->size();
        const UINT type = widget->isMaximized()   ? SIZE_MAXIMIZED
                          : widget->isMinimized() ? SIZE_MINIMIZED
                                                  : SIZE_RESTORED;
        wnd.OnSize(type, size.width(), size.height());
      }
      return false;
    case QEvent::FocusIn:
      if (self) wnd.OnSetFocus(nullptr);
      return false;
    case QEvent::FocusOut:
      if (self) wnd.OnKillFocus(nullptr);
      return false;
    case QEvent::WindowActivate:
      // A window whose focus lies nowhere yet is given it, as on activation.
      if (self && widget->isWindow() && widget->focusWidget() == nullptr) wnd.OnSetFocus(nullptr);
      return false;
    case QEvent::Close:
      if (!self) return false;
      // Ignored and filtered out, the event neither closes the widget nor reaches it; what happens
      // to the window is up to OnClose.
      e->ignore();
      wnd.OnClose();
      return true;
    case QEvent::ContextMenu: {
      // Nobody on the way up showing a menu leaves the widget its own (an edit's copy and paste).
      const QPoint at = static_cast<QContextMenuEvent*>(e)->globalPos();
      sContextMenuUnhandled = false;
      wnd.OnContextMenu(&wnd, CPoint(at.x(), at.y()));
      // The flag stays false when an override answers without passing the request on, and the
      // event is then consumed. If it climbs through every parent to the top, the flag is set and
      // the widget handles the event itself.
      return !sContextMenuUnhandled;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      if (!wnd.m_state->acceptFiles) return false;
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
      auto* drag = static_cast<QDragMoveEvent*>(e);
      if (LocalFiles(drag->mimeData()).empty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      if (!wnd.m_state->acceptFiles) return false;
      auto* drop = static_cast<QDropEvent*>(e);
      const std::vector<std::string> paths = LocalFiles(drop->mimeData());
      if (paths.empty()) return false;
      drop->acceptProposedAction();
      wnd.OnDropFiles(paths);
      mfcimpl::RequestIdle();
      return true;
    }
    default:
      return false;
  }
}

void CWnd::OnContextMenu(CWnd* wnd, CPoint point) {
  // The original window is passed along unchanged, so an ancestor that answers knows where the
  // request began.
  if (CWnd* parent = GetParent()) {
    parent->OnContextMenu(wnd, point);
  } else {
    sContextMenuUnhandled = true;
  }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return AfxPostMessage(GetSafeHwnd(), message, wParam, lParam);
}

BOOL CWnd::PostCall(std::function<void()> call) {
  return AfxPostCall(GetSafeHwnd(), std::move(call));
}

// TRUE means the message was queued, not that it was handled; a handle without a live window gives
// FALSE.
BOOL AfxPostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return mfcimpl::PostToWindow(hwnd, std::make_unique<CPostedEvent>(message, wParam, lParam))
             ? TRUE
             : FALSE;
}

BOOL AfxPostCall(HWND hwnd, std::function<void()> call) {
  return mfcimpl::PostToWindow(hwnd, std::make_unique<CPostedEvent>(std::move(call))) ? TRUE
                                                                                      : FALSE;
}
