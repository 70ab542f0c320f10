#pragma once
// Inside the library: what joins a CWnd to its widget and to Qt's event loop.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mfc/WinApp.h"
#include "mfc/Wnd.h"

struct CWnd::SState {
  QPointer<QWidget> widget;
  CWndEvents* events = nullptr;  // owned while bound
  HWND handle = nullptr;
  UINT id = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool owned = false;
  bool acceptFiles = false;
  std::string className;
  std::map<UINT_PTR, int> timers;  // timer id → Qt's timer id
  std::map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> messages;
  std::vector<std::unique_ptr<CWnd>> controls;  // objects of template controls nobody bound
};

// Receives a window's posted messages and timers, and (as an event filter on its widget)
// the widget's events, and hands them to the CWnd while it is bound.
class CWndEvents : public QObject {
 public:
  explicit CWndEvents(CWnd* wnd) : m_wnd(wnd) {}
  CWnd* Wnd() const { return m_wnd; }
  void Forget() { m_wnd = nullptr; }
  // Whether a call into the window is running from here: the helper and the widget must
  // then outlive the call.
  bool Dispatching() const { return m_depth > 0; }
  void Watch(QWidget* widget);

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  bool FilterWidgetEvent(QWidget* widget, QEvent* e);
  CWnd* m_wnd;
  int m_depth = 0;
};

// A plain widget that reports the size it was made with as its preferred size, as a window
// placed by hand has no layout to ask.
class CPlainWidget : public QWidget {
 public:
  CPlainWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}
  void SetPreferredSize(QSize size) { m_preferred = size; }
  QSize sizeHint() const override {
    return m_preferred.isValid() ? m_preferred : QWidget::sizeHint();
  }

 private:
  QSize m_preferred;
};

namespace mfcimpl {

// Queues the event for the window's helper; false when the handle is not a live window's.
bool PostToWindow(HWND hwnd, std::unique_ptr<QEvent> event);
// Taken by every poster while it posts and by the window's thread before it reads a posted
// payload: the order Qt's own queue gives is then also visible to the thread sanitizer.
std::mutex& HandleLock();
// Schedules one idle pass (CWinApp::OnIdle) once the queue has emptied.
void RequestIdle();
// Nested event loops running (Run, modal dialogs, popup menus): widgets are then deleted
// from the loop, never under a running handler.
int& LoopDepth();
struct StLoop {
  StLoop() { ++LoopDepth(); }
  ~StLoop() { --LoopDepth(); }
  StLoop(const StLoop&) = delete;
  StLoop& operator=(const StLoop&) = delete;
};
// Deletes a QObject now, or from the event loop when a handler may still be using it.
void DisposeObject(QObject* object, bool later);

inline QString ToQt(LPCSTR text) { return text != nullptr ? QString::fromUtf8(text) : QString(); }
inline std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }
// A control's text or a window's caption.
void SetWidgetText(QWidget* widget, const QString& text);
QString WidgetText(const QWidget* widget);
// The icon behind an HICON.
const class QIcon* IconOf(HICON icon);
void ReleaseIcons();
// The owner widget for a modal box: the main window's, when there is one.
QWidget* ModalOwner(CWnd* preferred);

}  // namespace mfcimpl
