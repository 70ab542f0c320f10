/*
 * Starts the program in two stages: the constructor sets the graph engine's static switches and
 * maps menu commands, then InitInstance creates and shows the main window. Title runs to supply
 * the base class's constructor argument, so the resource table is registered before that
 * constructor or the body here runs.
 */
#include "converter/PlonderApp.h"

#include <memory>
#include <string>

#include "converter/PlonderFrame.h"
#include "converter/Resources.h"
#include "graphengine2/DirectShowSystem2.h"

namespace {

// The resources are there before anything else runs, and the program is named by its title.
LPCSTR Title() {
  AfxAddResources(&PlonderResources());
  // Static, because the caller gets a pointer into this string after the function has returned.
  static std::string title;
  if (title.empty() && !AfxLoadString(AFX_IDS_APP_TITLE, &title)) title = "Plonder";
  return title.c_str();
}

}  // namespace

CPlonderApp::CPlonderApp() : CQuorvaneEncodingApp(Title()) {
  CDirectShowSystem2::sCapturing = false;
  CDirectShowSystem2::sNeedsVideo = true;
  CDirectShowSystem2::sNeedsAudio = true;
  CDirectShowSystem2::sNeedsVideoCapture = false;
  CDirectShowSystem2::sNeedsAudioCapture = false;
  CDirectShowSystem2::sLoadAvi = true;
  CDirectShowSystem2::sLoadQt = true;
  CDirectShowSystem2::sLoadWm = true;
  CDirectShowSystem2::sLoadRm = true;
  CDirectShowSystem2::sLoadff = true;
  CDirectShowSystem2::sLoadLame = true;
  // The About box's text (string 129), and one copy of the program at a time.
  SetAboutTextId(IDS_ABOUT_TEXT);
  SetVersion(kPlonderVersion);
  SetMaxInstances(1);

  MapCommand(ID_ADVANCED_VIDEO_DECODERS, [this] { ManageVideoDecoders(); });
  MapCommand(ID_ADVANCED_AUDIO_DECODERS, [this] { ManageAudioDecoders(); });
  MapCommand(ID_ADVANCED_FILE_PARSERS, [this] { ManageFileParsers(); });
  MapCommand(ID_HELP_WEBSITE, [this] { Web(); });
}

BOOL CPlonderApp::InitInstance() {
  if (!CQuorvaneEncodingApp::InitInstance()) return FALSE;
  auto frame = std::make_unique<CPlonderFrame>();
  if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
  CPlonderFrame* shown = frame.get();
  // Ownership moves to the application here and `frame` becomes null, so the calls below go
  // through `shown`.
  SetMainWnd(std::move(frame));
  shown->SetIcon(LoadIcon(IDR_MAINFRAME), TRUE);
  // The frame's OnCreate may have chosen a maximized show, so the command is read after LoadFrame.
  shown->ShowWindow(shown->GetShowCommand());
  shown->UpdateWindow();
  return TRUE;
}
