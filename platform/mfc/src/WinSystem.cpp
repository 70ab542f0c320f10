// The window system's side of the application: the display, the message loop and idle time.
#include <QApplication>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "Display.h"
#include "FrameList.h"
#include "WndEvents.h"
#include "mfc/StandardIds.h"
#include "mfc/WinApp.h"
#include "mfc/Wnd.h"

namespace {

// Input means the user may have changed what the commands' states depend on.
class CIdleWatcher : public QObject {
 protected:
  // Watches the whole application and swallows nothing: returning false lets each event go on to
  // its receiver.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::FocusIn:
      case QEvent::WindowActivate:
        mfcimpl::RequestIdle();
        break;
      default:
        break;
    }
    return false;
  }
};

struct SWinSystem {
  // Once set, AfxWinInit repeats its first answer, failure included, until AfxWinTerm clears it.
  bool tried = false;
  bool ok = false;
  std::string error;
  // QApplication keeps references to the argument count and vector.
  int argc = 0;
  std::vector<std::string> args;
  std::vector<char*> argv;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<CIdleWatcher> watcher;
  bool idlePending = false;
  bool quitRequested = false;
  int quitCode = 0;
};

SWinSystem& WinSystem() {
  static SWinSystem system;
  return system;
}

}  // namespace

void mfcimpl::RequestIdle() {
  SWinSystem& s = WinSystem();
  if (!s.ok || s.idlePending) return;
  s.idlePending = true;
  // The zero timer runs from the event loop, so a burst of key presses ends in one pass. The flag
  // drops before OnIdle runs: a request made during the pass then schedules another instead of
  // being lost.
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    WinSystem().idlePending = false;
    if (CWinApp* app = AfxGetApp()) {
      app->OnIdle(0);
    } else {
      mfcimpl::UpdateFramesOnIdle();
    }
  });
}

BOOL AfxWinInit(int argc, char** argv) {
  SWinSystem& s = WinSystem();
  if (s.tried) return s.ok;
  s.tried = true;
  // A QApplication that already exists is used as it is; app then stays null and AfxWinTerm leaves
  // that object alive.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    s.error = mfcimpl::ProbeDisplay();
    if (!s.error.empty()) return FALSE;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
      s.args.emplace_back(argv[i]);
    if (s.args.empty()) s.args.emplace_back(AfxGetAppName() != nullptr ? AfxGetAppName() : "app");
    // Pointers are taken only once args is complete, because growing the vector could move the
    // strings. Two arguments give argc 2 and three argv entries, the last null.
    for (std::string& arg : s.args) s.argv.push_back(arg.data());
    s.argv.push_back(nullptr);
    s.argc = static_cast<int>(s.args.size());
    s.app = std::make_unique<QApplication>(s.argc, s.argv.data());
  }
  QApplication::setQuitOnLastWindowClosed(false);  // the main window's end ends the loop
  s.watcher = std::make_unique<CIdleWatcher>();
  QCoreApplication::instance()->installEventFilter(s.watcher.get());
  // Only a name taken from the module path gives way to the title resource; one passed to the
  // constructor stays.
  if (CWinApp* app = AfxGetApp(); app != nullptr && !app->m_namedByCaller) {
    std::string title;
    if (AfxLoadString(AFX_IDS_APP_TITLE, &title) && !title.empty()) {
      app->m_appName = title;
      app->m_pszAppName = app->m_appName.c_str();
    }
  }
  if (AfxGetAppName() != nullptr) QCoreApplication::setApplicationName(AfxGetAppName());
  s.ok = true;
  return TRUE;
}

LPCSTR AfxGetWinInitError() { return WinSystem().error.c_str(); }

BOOL AfxIsWinInit() { return WinSystem().ok; }

void AfxPostQuitMessage(int exitCode) {
  SWinSystem& s = WinSystem();
  s.quitRequested = true;
  s.quitCode = exitCode;
  if (CWinApp* app = AfxGetApp()) app->m_exitCode = exitCode;
  // Qt's exit also ends every loop started later (a modal box returns at once): without a
  // running loop, Run takes the request when it starts.
  if (s.ok && mfcimpl::LoopDepth() > 0) QCoreApplication::exit(exitCode);
}

int CWinApp::Run() {
  SWinSystem& s = WinSystem();
  // A quit requested earlier, say from InitInstance, skips the loop; AfxPostQuitMessage has
  // already stored its code in the current application.
  if (s.ok && !s.quitRequested) {
    // Counts the loop as running: deletions then wait for it, and AfxPostQuitMessage may call Qt's
    // exit.
    mfcimpl::StLoop loop;
    mfcimpl::RequestIdle();
    m_exitCode = QApplication::exec();
  }
  s.quitRequested = false;
  // The owned main window is destroyed before ExitInstance, so an override there finds no main
  // window.
  SetMainWnd(nullptr);
  m_pMainWnd = nullptr;
  return ExitInstance();
}

BOOL CWinApp::OnIdle(LONG) {
  mfcimpl::UpdateFramesOnIdle();
  return FALSE;
}

HICON CWinApp::LoadIcon(UINT id) const {
  const SIconResource* icon = AfxFindIcon(id);
  return icon != nullptr ? AfxLoadStockIcon(icon->icon) : nullptr;
}

int AfxWinMain() {
  CWinApp* app = AfxGetApp();
  if (app == nullptr || !AfxIsWinInit()) return 1;
  int code;
  if (app->InitInstance()) {
    code = app->Run();
  } else {
    if (app->m_pMainWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    app->ExitInstance();
    code = 1;  // the program could not start
  }
  AfxWinTerm();
  return code;
}

void AfxWinTerm() {
  SWinSystem& s = WinSystem();
  if (CWinApp* app = AfxGetApp()) {
    app->SetMainWnd(nullptr);
    app->m_pMainWnd = nullptr;
  }
  if (QCoreApplication::instance() != nullptr) {
    // After Run has returned no loop carries out deleteLater, so pending deletions are run here
    // while the application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (s.watcher) QCoreApplication::instance()->removeEventFilter(s.watcher.get());
  }
  s.watcher.reset();
  mfcimpl::ReleaseIcons();
  // The application object goes before args and argv are cleared, because Qt refers to their
  // storage until then.
  s.app.reset();
  s.args.clear();
  s.argv.clear();
  s.ok = false;
  s.tried = false;
  s.idlePending = false;
  s.quitRequested = false;
}
