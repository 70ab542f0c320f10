#include "mfc/WinApp.h"

#include <atomic>
#include <cstring>

#include "win32/Library.h"

namespace {
std::atomic<CWinApp*> sCurrentApp{nullptr};
}

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(nullptr) {
  if (appName != nullptr) {
    mAppName = appName;
  } else {
    char path[MAX_PATH];
    if (GetModuleFileNameA(nullptr, path, MAX_PATH) > 0) {
      const char* slash = std::strrchr(path, '/');
      mAppName = slash != nullptr ? slash + 1 : path;
    }
  }
  m_pszAppName = mAppName.c_str();
  CWinApp* none = nullptr;
  sCurrentApp.compare_exchange_strong(none, this);  // a second application object stays unseen
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  sCurrentApp.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return sCurrentApp.load(); }

LPCSTR AfxGetAppName() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_pszAppName : nullptr;
}
