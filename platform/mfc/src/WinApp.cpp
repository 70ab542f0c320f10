/*
 * Keeps a single current application object, registered by its constructor and withdrawn by its
 * destructor, and names it from the caller's text or else the last part of the module path.
 */
#include "mfc/WinApp.h"

#include <atomic>
#include <cstring>

#include "mfc/StandardIds.h"
#include "mfc/Wnd.h"
#include "win32/Library.h"

namespace {
std::atomic<CWinApp*> sCurrentApp{nullptr};
}

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(nullptr), m_namedByCaller(appName != nullptr) {
  if (appName != nullptr) {
    m_appName = appName;
  } else {
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) > 0) {
      const char* slash = std::strrchr(path, '/');
      m_appName = slash != nullptr ? slash + 1 : path;
    }
  }
  // Points into m_appName, so whoever changes that string must set this pointer again.
  m_pszAppName = m_appName.c_str();
  CWinApp* none = nullptr;
  sCurrentApp.compare_exchange_strong(none, this);  // a second application object stays unseen
  MapCommand(ID_APP_EXIT, [this] {
    if (m_pMainWnd != nullptr) m_pMainWnd->SendMessage(WM_CLOSE);
  });
}

CWinApp::~CWinApp() {
  // The main window goes while AfxGetApp still returns this object, since a window's end may ask
  // for it.
  m_mainWnd.reset();
  CWinApp* self = this;
  sCurrentApp.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return m_exitCode; }

void CWinApp::SetMainWnd(std::unique_ptr<CWnd> wnd) {
  m_mainWnd = std::move(wnd);
  m_pMainWnd = m_mainWnd.get();
}

CWinApp* AfxGetApp() { return sCurrentApp.load(); }

LPCSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_pszAppName : nullptr;
}
