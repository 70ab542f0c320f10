/*
 * Assembles the main window around one panel. OnCreate builds the menu, panel and status bar, then
 * applies the size kept in the panel's data; OnSize hands later sizes back to the panel. Focus is
 * passed on to the panel, and closing asks it whether a conversion is running.
 */
#include "converter/PlonderFrame.h"

#include <QWidget>

#include "converter/Resources.h"

// The base is constructed before m_wndToolBar, so its constructor may bind the reference but must
// not use the toolbar yet.
CPlonderFrame::CPlonderFrame() : CQuorvaneMainFrame(IDR_TOOLBAR, m_wndToolBar) {
  MapCommand(ID_HELP_AUTO_UPDATE, [this] { Upgrade(); });
  MapCommand(ID_HELP_DOWNLOAD_CODECS, [this] { DownloadCodecs(); });
}

CPlonderFrame::~CPlonderFrame() = default;

BOOL CPlonderFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CQuorvaneMainFrame::PreCreateWindow(cs)) return FALSE;
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  cs.lpszClass = AfxRegisterWndClass(0);
  return TRUE;
}

int CPlonderFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CQuorvaneMainFrame::OnCreate(cs) == -1) return -1;
  GetWidget()->setObjectName(kRuntimeClassName);
  if (m_menu.LoadMenu(IDR_MAINFRAME)) SetMenu(&m_menu);
  if (!m_wndMainPanel.Create(IDD_MAINPANEL, this)) return -1;
  m_wndMainPanel.SetDlgCtrlID(AFX_IDW_PANE_FIRST);
  m_wndMainPanel.ShowWindow(SW_SHOW);
  if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetPanes(PlonderStatusPanes())) return -1;
  m_wndMainPanel.HideProgress();
  // The size the last run left; the window system places it.
  const SPlonderWindow& window = m_wndMainPanel.GetData().GetWindow();
  if (window.width > 0 && window.height > 0) GetWidget()->resize(window.width, window.height);
  // Only recorded here; CPlonderApp::InitInstance passes it to ShowWindow once the frame is
  // loaded.
  if (window.maximized) m_showCommand = SW_SHOWMAXIMIZED;
  GetCodecDownloader().PromptAtStartup(this);
  return 0;
}

void CPlonderFrame::OnSetFocus(CWnd*) { m_wndMainPanel.SetFocus(); }

void CPlonderFrame::OnSize(UINT type, int cx, int cy) {
  CQuorvaneMainFrame::OnSize(type, cx, cy);
  // A minimized size must not replace the one to restore, and the panel has no window until
  // OnCreate makes it.
  if (type != SIZE_MINIMIZED && m_wndMainPanel.GetSafeHwnd() != nullptr)
    m_wndMainPanel.RememberWindow(cx, cy, type == SIZE_MAXIMIZED);
}

void CPlonderFrame::OnClose() {
  if (m_wndMainPanel.IsConverting()) {
    // Any answer but Yes leaves the window open and the conversion running.
    if (MessageBox("Files are being converted. Stop converting and close? The file being written "
                   "is not kept.",
                   nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    m_wndMainPanel.StopConversion(true);
  }
  CQuorvaneMainFrame::OnClose();
}
