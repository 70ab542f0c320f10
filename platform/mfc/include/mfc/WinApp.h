#pragma once
// The application object. One exists per program, created at start-up (usually as a
// global); the libraries reach it through AfxGetApp. Constructing it needs no display, so
// console tools create one too.
//
// A windowed program's main:
//   int main(int argc, char** argv) {
//     if (!AfxWinInit(argc, argv)) {             // no display: say why and end
//       std::cerr << "prog: " << AfxGetWinInitError() << "\n";
//       return 1;
//     }
//     return AfxWinMain();                       // InitInstance, then the message loop
//   }

#include <memory>
#include <string>

#include "mfc/CmdTarget.h"
#include "win32/WinTypes.h"

class CWnd;

class CWinApp : public CCmdTarget {
 public:
  // A null name takes the string AFX_IDS_APP_TITLE once AfxWinInit has run, or else the
  // executable's file name without its folder.
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;

  // Makes the main window; FALSE ends the program.
  virtual BOOL InitInstance();
  // The message loop: runs until the main window is destroyed or AfxPostQuitMessage is
  // called, then destroys the main window and answers ExitInstance().
  virtual int Run();
  // Answers the program's exit code: by default the code given to AfxPostQuitMessage.
  virtual int ExitInstance();
  // Called when the message queue has emptied: updates every frame's toolbar and status bar.
  // Answers TRUE to be called again before the next message.
  virtual BOOL OnIdle(LONG count);

  // The main window; the application owns it from now on.
  void SetMainWnd(std::unique_ptr<CWnd> wnd);
  // The icon of resource id (Resources.h), or null.
  HICON LoadIcon(UINT id) const;

  LPCSTR m_pszAppName;
  CWnd* m_pMainWnd = nullptr;  // owned through SetMainWnd, or borrowed

 private:
  friend BOOL AfxWinInit(int argc, char** argv);
  friend void AfxPostQuitMessage(int exitCode);
  std::string m_appName;
  bool m_namedByCaller;
  std::unique_ptr<CWnd> m_mainWnd;
  int m_exitCode = 0;
};

// The first application object still alive, or null.
CWinApp* AfxGetApp();
LPCSTR AfxGetAppName();

// Opens the display and sets up the window system for this process. FALSE when no display
// can be opened (none is set, the server is not there, the display platform is missing):
// AfxGetWinInitError() then says why, in a sentence. Calling it again answers the first
// result. QT_QPA_PLATFORM chooses the display platform ("offscreen" for tests).
BOOL AfxWinInit(int argc, char** argv);
LPCSTR AfxGetWinInitError();
// Whether AfxWinInit has succeeded.
BOOL AfxIsWinInit();
// The windowed program's body after AfxWinInit: InitInstance, then Run. Answers the exit
// code; 1 when there is no application object, no display, or InitInstance fails.
int AfxWinMain();
// Ends the window system (every window must be destroyed already). AfxWinMain does it.
void AfxWinTerm();
// Ends the message loop with the exit code, now or as soon as it starts.
void AfxPostQuitMessage(int exitCode);
