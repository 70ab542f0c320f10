#pragma once
// The converter's main window: menu bar, toolbar, the main panel and a status bar of four
// panes (the selected item's file name, type, video and audio track).

#include "converter/PlonderMainPanel.h"
#include "mfc/ControlBars.h"
#include "mfc/Menu.h"
#include "wrapkit/QuorvaneMainFrame.h"

class CPlonderFrame : public CQuorvaneMainFrame {
 public:
  static constexpr const char* kRuntimeClassName = "CPlonderFrame";

  CPlonderFrame();
  ~CPlonderFrame() override;

  CPlonderMainPanel& GetMainPanel() { return m_wndMainPanel; }
  CToolBar& GetToolBar() { return m_wndToolBar; }
  CStatusBar& GetStatusBar() { return m_wndStatusBar; }
  // How the window shows first: as the last run left it (SW_SHOWMAXIMIZED or SW_SHOWNORMAL).
  int GetShowCommand() const { return m_showCommand; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnSetFocus(CWnd* oldWnd) override;
  void OnSize(UINT type, int cx, int cy) override;
  // While files convert, asks before the window closes (the file being written is not kept).
  void OnClose() override;

 private:
  CMenu m_menu;
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;
  CPlonderMainPanel m_wndMainPanel;
  int m_showCommand = SW_SHOWNORMAL;
};
