#pragma once
// A window. The C++ object and the window it stands for live apart, as in the class library
// it stands in for: Create (or a dialog template, or SubclassDlgItem) makes or binds the
// window, DestroyWindow or the destructor ends it. Underneath each window is a Qt widget,
// reachable through GetWidget for what this library does not cover (drawing a preview, a
// widget of Qt's own inside a panel).
//
// Threads: everything here runs on the window system's thread, except PostMessage and
// PostCall, which any thread may call; the message or call then runs on the window's thread.
// Windows are placed by hand in their parent's client coordinates (pixels), as on Windows.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mfc/CmdTarget.h"
#include "mfc/Resources.h"
#include "mfc/Styles.h"
#include "mfc/Types.h"

class QWidget;
class CWndEvents;

// Message-box types and icons for CWnd::MessageBox and AfxMessageBox.
inline constexpr UINT MB_OK = 0x00;
inline constexpr UINT MB_OKCANCEL = 0x01;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x02;
inline constexpr UINT MB_YESNOCANCEL = 0x03;
inline constexpr UINT MB_YESNO = 0x04;
inline constexpr UINT MB_RETRYCANCEL = 0x05;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;

class CWnd : public CCmdTarget {
 public:
  CWnd();
  // Destroys the window if it still exists.
  ~CWnd() override;

  // A plain window: with WS_CHILD a child of parent at rect (parent's client coordinates),
  // without it a top-level window. className is only recorded. Runs PreCreateWindow and
  // OnCreate; FALSE when either refuses, or when a child has no parent window.
  BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
              UINT id);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id);
  // Ends the window and its children's windows (their objects stay); OnDestroy runs first,
  // PostNcDestroy last. Destroying the application's main window ends the message loop.
  BOOL DestroyWindow();

  // The window's handle; null when there is no window. Handles are never reused.
  HWND GetSafeHwnd() const;
  // The object bound to a live window, or null.
  static CWnd* FromHandle(HWND hwnd);
  // The widget under the window, or null.
  QWidget* GetWidget() const;
  // The object bound to widget or to its nearest ancestor that has one, or null.
  static CWnd* FromWidget(const QWidget* widget);

  // Binds this object to parent's control id (made by a dialog template), in place of the
  // object that stood for it until now.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);

  CWnd* GetParent() const;
  // A direct child by control id, or null.
  CWnd* GetDlgItem(UINT id) const;
  // A child at any depth by control id, or null.
  CWnd* GetDescendantWindow(UINT id) const;
  UINT GetDlgCtrlID() const;
  void SetDlgCtrlID(UINT id);
  DWORD GetStyle() const;
  DWORD GetExStyle() const;

  BOOL ShowWindow(int command);  // SW_*; answers whether it was visible before
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);  // answers whether it was disabled before
  BOOL IsWindowEnabled() const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  void GetClientRect(RECT* rect) const;
  void GetWindowRect(RECT* rect) const;  // screen coordinates
  void ScreenToClient(POINT* point) const;
  void ScreenToClient(RECT* rect) const;
  void ClientToScreen(POINT* point) const;
  void ClientToScreen(RECT* rect) const;
  // A top-level window's caption, or a control's text.
  void SetWindowText(LPCSTR text);
  std::string GetWindowText() const;
  // Gives this window the keyboard focus (a window that takes none passes it to its first
  // tab stop); answers the window that had it.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  void SetRedraw(BOOL redraw = TRUE);
  void Invalidate(BOOL erase = TRUE);
  void UpdateWindow();
  void SetIcon(HICON icon, BOOL big);
  // Files and folders dropped on the window then reach OnDropFiles.
  void DragAcceptFiles(BOOL accept = TRUE);

  // OnTimer(id) every milliseconds until KillTimer; a second SetTimer with the same id
  // restarts it. Answers id, or 0 when there is no window or id is 0.
  UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds);
  BOOL KillTimer(UINT_PTR id);

  // From any thread: queues the message for WindowProc on the window's thread. FALSE when
  // the window no longer exists. Messages from one thread arrive in the order posted.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // From any thread: runs call on the window's thread. When the window ends first, the call
  // is destroyed without running; FALSE when it has ended already.
  BOOL PostCall(std::function<void()> call);
  // On the window's thread: WindowProc at once.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  // The handler of message (WM_USER, WM_APP and up) for WindowProc; the last one wins.
  void MapMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler);

  // A modal message box owned by this window; MB_* type; answers IDOK, IDYES, ...
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

 protected:
  // Before the window is made: may change cs; FALSE cancels creation.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // The window exists; -1 destroys it and fails creation.
  virtual int OnCreate(LPCREATESTRUCT cs);
  virtual void OnDestroy();
  // After the window has gone; the object may delete itself here.
  virtual void PostNcDestroy();
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnSetFocus(CWnd* oldWnd);
  virtual void OnKillFocus(CWnd* newWnd);
  // The user asked to close the window: by default it is destroyed.
  virtual void OnClose();
  virtual void OnTimer(UINT_PTR id);
  virtual void OnDropFiles(const std::vector<std::string>& paths);
  // Right click or the menu key; point in screen coordinates. By default passed to the
  // parent; when no window up to the top one takes it, the widget shows its own menu.
  virtual void OnContextMenu(CWnd* wnd, CPoint point);
  // WM_COMMAND: wParam's low word is the command id. A command whose update handler
  // disables it is not run; otherwise it is offered through OnCmdMsg. TRUE when handled.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  // Every message: WM_COMMAND, WM_TIMER, WM_CLOSE and the MapMessage handlers.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // For the library's window classes: makes the widget of a window being created. The
  // default is a plain widget, a window of its own without WS_CHILD.
  virtual QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent);
  // Binds this object to a widget. An owned widget is deleted with the window; a borrowed
  // one (a template's control) belongs to its parent widget until DestroyWindow.
  BOOL AttachWidget(QWidget* widget, UINT id, DWORD style, bool owned);
  // The widget is bound: a control class connects its signals here.
  virtual void OnAttached();
  // Offers a control's notification to the parent: OnCmdMsg(GetDlgCtrlID(), code, detail).
  BOOL NotifyParent(int code, void* detail = nullptr);
  // The helper object that receives this window's events, a context for signal
  // connections: they end with the binding.
  CWndEvents* GetEvents() const;

 private:
  friend class CWndEvents;
  friend class CDialog;
  // Unbinds the widget without destroying it.
  QWidget* DetachWidget();
  // Keeps the object of a template's control until another object binds the control.
  void AdoptControl(std::unique_ptr<CWnd> control);
  void EndWindow(bool deleteWidget);

  struct SState;
  std::unique_ptr<SState> m_state;
};

// From any thread, by handle, as CWnd::PostMessage and PostCall: a worker keeps the handle,
// never the object, since the window may end at any time. FALSE once it has ended.
BOOL AfxPostMessage(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
BOOL AfxPostCall(HWND hwnd, std::function<void()> call);
// A window class name for PreCreateWindow; it only names the style.
LPCSTR AfxRegisterWndClass(UINT classStyle);
// A modal message box owned by the main window, with the application's name as caption.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);
// An icon of the desktop's style (Resources.h), never null once AfxWinInit has succeeded.
HICON AfxLoadStockIcon(EStockIcon icon);
