#pragma once
// The main window's base: a frame with the program's toolbar, the commands that would reach
// the maker's servers (this build has no network to use: they say what it uses and change
// nothing) and the codec downloader.

#include "mfc/ControlBars.h"
#include "mfc/FrameWnd.h"
#include "wrapkit/CodecDownloader.h"

class CQuorvaneMainFrame : public CFrameWnd {
 public:
  // The toolbar (a member of the subclass, made here) from resource toolBarId.
  CQuorvaneMainFrame(UINT toolBarId, CToolBar& toolBar);
  ~CQuorvaneMainFrame() override;

  void Upgrade();
  void DownloadCodecs();
  CCodecDownloader& GetCodecDownloader() { return m_codecDownloader; }

 protected:
  // A size a person can work in, unless one was given.
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // The menu, accelerators and icon, then the toolbar; -1 when the toolbar cannot be made.
  int OnCreate(LPCREATESTRUCT cs) override;

 private:
  UINT m_toolBarId;
  CToolBar& m_toolBar;
  CCodecDownloader m_codecDownloader;
};
