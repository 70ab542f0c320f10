/*
 * Sets up the main window's default size and toolbar, and answers the update and codec commands
 * with message boxes built on the codec downloader's description.
 */
#include "wrapkit/QuorvaneMainFrame.h"

// The toolbar is a member of the subclass and not yet constructed here, so it may only be bound,
// not used, before OnCreate.
CQuorvaneMainFrame::CQuorvaneMainFrame(UINT toolBarId, CToolBar& toolBar)
    : m_toolBarId(toolBarId), m_toolBar(toolBar) {}

CQuorvaneMainFrame::~CQuorvaneMainFrame() = default;

BOOL CQuorvaneMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  // One missing dimension replaces both: 1280 x 0 becomes 1000 x 720.
  if (cs.cx <= 0 || cs.cy <= 0) {
    cs.cx = 1000;
    cs.cy = 720;
  }
  return TRUE;
}

int CQuorvaneMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  // The bar must exist before its buttons are loaded; returning -1 makes the window's creation
  // fail.
  if (!m_toolBar.CreateEx(this) || !m_toolBar.LoadToolBar(m_toolBarId)) return -1;
  return 0;
}

void CQuorvaneMainFrame::Upgrade() {
  MessageBox(("Auto Update has nothing to do: this build has no network to use and is updated "
              "by installing a newer build. " +
              CCodecDownloader::DescribeBuild() + " Nothing was changed.")
                 .c_str(),
             "Auto Update", MB_OK | MB_ICONINFORMATION);
}

void CQuorvaneMainFrame::DownloadCodecs() {
  MessageBox(("No codecs need to be downloaded, and this build has no network to use. " +
              CCodecDownloader::DescribeBuild() +
              " See Advanced > File Parsers, Video Decoders and Audio Decoders for what it reads. "
              "Nothing was changed.")
                 .c_str(),
             "Download Codecs", MB_OK | MB_ICONINFORMATION);
}
