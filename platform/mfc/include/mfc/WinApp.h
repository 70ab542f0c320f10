#pragma once
// The application object. One exists per program, created at start-up (usually as a
// global); the libraries reach it through AfxGetApp. It needs no display.

#include <string>

#include "win32/WinTypes.h"

class CWinApp {
 public:
  // A null name takes the executable's file name without its folder.
  explicit CWinApp(LPCSTR appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();

  LPCSTR m_pszAppName;

 private:
  std::string mAppName;
};

// The first application object still alive, or null.
CWinApp* AfxGetApp();
LPCSTR AfxGetAppName();
