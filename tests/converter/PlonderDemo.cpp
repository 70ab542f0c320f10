// plonderdemo: the converter's window as the program makes it, which starts converting its list
// once it shows, with the second item selected, for scripts/converter-screenshot.sh. Otherwise
// the program itself: its list, settings and commands.
#include <iostream>

#include "converter/PlonderApp.h"
#include "converter/PlonderFrame.h"
#include "converter/Resources.h"

namespace {

class CDemoApp : public CPlonderApp {
 public:
  BOOL InitInstance() override {
    if (!CPlonderApp::InitInstance()) return FALSE;
    auto* frame = static_cast<CPlonderFrame*>(m_pMainWnd);
    frame->PostCall([frame] {
      CPlonderMainPanel& panel = frame->GetMainPanel();
      panel.GetConversionList().SelectItem(panel.GetData().GetConversionList()->GetAt(1));
      frame->SendMessage(WM_COMMAND, ID_VIDEO_CONVERT);
    });
    return TRUE;
  }
};

CDemoApp theApp;

}  // namespace

int main(int argc, char** argv) {
  if (!AfxWinInit(argc, argv)) {
    std::cerr << "plonderdemo: " << AfxGetWinInitError() << "\n";
    return 1;
  }
  return AfxWinMain();
}
