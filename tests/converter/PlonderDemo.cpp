// plonderdemo: the converter's window as the program makes it, which starts converting its list
// once it shows, with the second item selected (or, with `--select N`, the Nth from 1; 0: none),
// for scripts/converter-screenshot.sh. Otherwise the program itself: its list, settings and
// commands.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "converter/PlonderApp.h"
#include "converter/PlonderFrame.h"
#include "converter/Resources.h"

namespace {

int gSelected = 2;  // from 1; 0: none

class CDemoApp : public CPlonderApp {
 public:
  BOOL InitInstance() override {
    if (!CPlonderApp::InitInstance()) return FALSE;
    auto* frame = static_cast<CPlonderFrame*>(m_pMainWnd);
    frame->PostCall([frame] {
      CPlonderMainPanel& panel = frame->GetMainPanel();
      if (gSelected > 0)
        panel.GetConversionList().SelectItem(
            panel.GetData().GetConversionList()->GetAt(gSelected - 1));
      frame->SendMessage(WM_COMMAND, ID_VIDEO_CONVERT);
    });
    return TRUE;
  }
};

CDemoApp theApp;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--select") == 0) gSelected = std::atoi(argv[2]);
  if (!AfxWinInit(argc, argv)) {
    std::cerr << "plonderdemo: " << AfxGetWinInitError() << "\n";
    return 1;
  }
  return AfxWinMain();
}
