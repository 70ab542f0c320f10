#pragma once
// The frame: a top-level window with a menu bar, control bars (toolbar, status bar) and one
// main pane, the child window whose control id is AFX_IDW_PANE_FIRST, which fills the rest.
//
// Commands from the menu, the toolbar and the accelerators are posted to the frame as
// WM_COMMAND and offered along its route: the main pane first, then the frame, then the
// application. A command whose update handler disables it is not run. Before a popup of
// the menu bar opens, the update handlers of its items run; the toolbar's buttons and the
// status bar's panes are updated when the message queue has emptied (OnIdleUpdateCmdUI).
// Menu items and buttons with no handler anywhere on the route are shown disabled.

#include <memory>
#include <string>

#include "mfc/Wnd.h"

class CMenu;

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  ~CFrameWnd() override;

  // The system's choice of a top-level window's place and size.
  static const CRect rectDefault;

  // Makes the frame from the resources of resourceId: the caption from the string table
  // (the text before any '\n'), the menu bar from the menu, the accelerators from the
  // accelerator table and the icon, each when it exists. Runs PreCreateWindow and OnCreate
  // (whose base loads the menu and accelerators); the frame stays hidden unless style has
  // WS_VISIBLE. FALSE when creation is refused.
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr);

  // The route: the main pane, this frame's own handlers, the application.
  BOOL OnCmdMsg(UINT id, int code, void* extra, SCmdHandlerInfo* handlerInfo) override;
  // The child with id AFX_IDW_PANE_FIRST, or null.
  CWnd* GetMainPane() const;
  // Puts the main pane in place between the control bars.
  virtual void RecalcLayout();

  // Shows menu as the menu bar (null: none); the menu must outlive its use. Rebuilds it.
  BOOL SetMenu(CMenu* menu);
  CMenu* GetMenu() const;
  void DrawMenuBar();
  // Binds the accelerator table's keys to its commands, in place of the previous table.
  BOOL LoadAccelTable(UINT resourceId);

  // The status bar's message (a prompt); the idle message AFX_IDS_IDLEMESSAGE clears it.
  void SetMessageText(LPCSTR text);
  void SetMessageText(UINT stringId);
  void SetTitle(LPCSTR title);
  std::string GetTitle() const;

  // Updates every control bar's buttons and panes from the update handlers.
  virtual void OnIdleUpdateCmdUI();

 protected:
  int OnCreate(LPCREATESTRUCT cs) override;
  QWidget* CreateWidget(const CREATESTRUCT& cs, QWidget* parent) override;

 private:
  struct SFrame;
  std::unique_ptr<SFrame> m_frame;
};
