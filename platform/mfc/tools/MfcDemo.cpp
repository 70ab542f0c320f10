// mfcdemo: a small window of the class library, made from resource tables: a menu bar, a
// toolbar, a panel with an owner-data list and a status bar. It shows what a program gets
// and is what scripts/screenshot.sh is proved on. Without a display it says so and ends
// with exit code 1.
#include <array>
#include <iostream>
#include <memory>

#include "mfc/ControlBars.h"
#include "mfc/Dialog.h"
#include "mfc/FrameWnd.h"
#include "mfc/ListCtrl.h"
#include "mfc/WinApp.h"

namespace {

// Sets up one frame window from constant tables and runs it until the program ends. The ids below
// tie the parts together: the menu, toolbar, key table, strings and handlers all refer to a
// command by the same number. main registers the tables and starts the library, then AfxWinMain
// has theApp create the frame, which in turn creates the toolbar, the panel and the status bar.
// The list and the status panes both read kRows, where a list item's number is the row's index.
constexpr UINT kMainFrame = 128;
constexpr UINT kToolBar = 129;
constexpr UINT kPanel = 130;
constexpr UINT kList = 1000;
constexpr UINT kNote = 1001;
constexpr UINT kAdd = 32001;
constexpr UINT kRemove = 32002;
constexpr UINT kStart = 32003;
constexpr UINT kName = 32010;
constexpr UINT kState = 32011;

constexpr SMenuItemResource kFile[] = {
    {kAdd, "&Add Files..."}, {kRemove, "&Remove"}, {}, {ID_APP_EXIT, "E&xit"}};
constexpr SMenuItemResource kEdit[] = {{ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A"}};
constexpr SMenuItemResource kRun[] = {{kStart, "&Start"}};
constexpr SMenuPopupResource kMenuBar[] = {{"&File", kFile}, {"&Edit", kEdit}, {"&Run", kRun}};
constexpr SMenuResource kMenus[] = {{kMainFrame, kMenuBar}};
constexpr SToolBarButtonResource kButtons[] = {
    {kAdd, "Add Files"}, {kRemove, "Remove"}, {}, {kStart, "Start"}};
constexpr SToolBarResource kToolBars[] = {{kToolBar, 80, 15, kButtons}};
constexpr SAccelResource kKeys[] = {{FVIRTKEY | FCONTROL, 'A', ID_EDIT_SELECT_ALL}};
constexpr SAccelTableResource kAccelerators[] = {{kMainFrame, kKeys}};
// In a command's string, the part before the newline is the status bar prompt and the part after
// it the tooltip. The kState text also serves as the width sample for its pane, which does not
// stretch.
constexpr SStringResource kStrings[] = {
    {kMainFrame, "Class Library Demo"},
    {kAdd, "Add files to the list\nAdd Files"},
    {kRemove, "Remove the selected files\nRemove"},
    {kStart, "Start working through the list\nStart"},
    {kName, "File Name"},
    {kState, "State: ##########"},
};
constexpr SDialogControlResource kControls[] = {
    {EControlKind::ListView, kList, "",
     WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0,
     320, 150},
    {EControlKind::Static, kNote, "Select a file to see it in the status bar.", WS_VISIBLE, 4, 156,
     312, 20},
};
constexpr SDialogResource kDialogs[] = {
    {kPanel, nullptr, WS_CHILD | DS_CONTROL, "MS Sans Serif", 8, 0, 0, 320, 180, kControls}};
constexpr SIconResource kIcons[] = {{kMainFrame, EStockIcon::Video}};
constexpr SResourceSet kResources{.menus = kMenus,
                                  .toolbars = kToolBars,
                                  .accelerators = kAccelerators,
                                  .strings = kStrings,
                                  .dialogs = kDialogs,
                                  .icons = kIcons};
constexpr SStatusPaneResource kPanes[] = {{kName, SBPS_STRETCH}, {kState}};

struct SRow {
  const char* name;
  const char* state;
};
constexpr std::array kRows{SRow{"holiday.mov", "Completed"}, SRow{"interview.avi", "Working 42%"},
                           SRow{"concert.mkv", "Waiting"}};

class CDemoList : public CListCtrl {
 protected:
  // The list keeps no text of its own and asks here for each cell. Item 1 with subItem 1 gives
  // "Working 42%". The index is not checked, so the item count must never exceed kRows.size().
  void OnGetDispInfo(SListDispInfo* info) override {
    const SRow& row = kRows[static_cast<std::size_t>(info->item)];
    info->text = info->subItem == 0 ? row.name : row.state;
    info->image = 0;
  }
};

class CDemoPanel : public CDialog {
 public:
  CDemoPanel() : CDialog(kPanel) {
    // Item -1 applies the state to every row.
    MapCommand(ID_EDIT_SELECT_ALL,
               [this] { m_list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED); });
    // The rows are constant, so the command changes nothing.
    MapCommand(kRemove, [] {});
    MapUpdate(kRemove, [this](CCmdUI* ui) { ui->Enable(m_list.GetSelectedCount() > 0); });
    // The search starts before the first row, so with rows 0 and 2 selected the pane names row 0,
    // "holiday.mov". Without a selection the result is -1, which must not reach kRows.
    MapUpdate(kName, [this](CCmdUI* ui) {
      const int item = m_list.GetNextItem(-1, LVNI_SELECTED);
      ui->Enable(item >= 0);
      if (item >= 0) ui->SetText(kRows[static_cast<std::size_t>(item)].name);
    });
    MapUpdate(kState, [this](CCmdUI* ui) {
      const int item = m_list.GetNextItem(-1, LVNI_SELECTED);
      ui->Enable(item >= 0);
      // The joined string is a temporary that lives until the end of this statement, long enough
      // for the call.
      if (item >= 0) ui->SetText((std::string("State: ") + kRows[std::size_t(item)].state).c_str());
    });
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, m_list); }
  BOOL OnInitDialog() override {
    // Must come first: the base class runs DoDataExchange, which attaches m_list to its control.
    CDialog::OnInitDialog();
    m_images.Create(16, 16);
    m_images.Add(AfxLoadStockIcon(EStockIcon::Video));
    m_list.SetImageList(&m_images);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, "File", LVCFMT_LEFT, 260);
    m_list.InsertColumn(1, "State", LVCFMT_LEFT, 160);
    // Needed before a row can be selected, since an owner-data list holds no items until given a
    // count.
    m_list.SetItemCountEx(static_cast<int>(kRows.size()));
    m_list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return TRUE;
  }
  // Keeps the note at the bottom and gives the list the rest. With cy 300 and a note 32 pixels
  // high, the list gets 260 and the note starts at 264, leaving 4 pixels above and below it.
  void OnSize(UINT, int cx, int cy) override {
    CWnd* note = GetDlgItem(kNote);
    // A size message can arrive during creation, before the controls exist or are attached.
    if (m_list.GetSafeHwnd() == nullptr || note == nullptr) return;
    // These are dialog units, turned into pixels for the dialog's font by MapDialogRect.
    CRect text(4, 0, 0, 20);
    MapDialogRect(&text);
    m_list.MoveWindow(0, 0, cx, cy - text.Height() - 8);
    note->MoveWindow(text.left, cy - text.Height() - 4, cx - 2 * text.left, text.Height());
  }

 private:
  CDemoList m_list;
  CImageList m_images;
};

class CDemoFrame : public CFrameWnd {
 protected:
  // A result of -1 makes the creation of the frame fail.
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_toolBar.CreateEx(this) || !m_toolBar.LoadToolBar(kToolBar)) return -1;
    if (!m_panel.Create(kPanel, this)) return -1;
    // This id marks the window that fills the area the bars leave free.
    m_panel.SetDlgCtrlID(AFX_IDW_PANE_FIRST);
    // The dialog template lacks WS_VISIBLE, so the panel starts hidden.
    m_panel.ShowWindow(SW_SHOW);
    if (!m_status.Create(this) || !m_status.SetPanes(kPanes)) return -1;
    return 0;
  }
  void OnSetFocus(CWnd*) override { m_panel.SetFocus(); }

 private:
  CToolBar m_toolBar;
  CDemoPanel m_panel;
  CStatusBar m_status;
};

class CDemoApp : public CWinApp {
 public:
  CDemoApp() {
    MapCommand(kAdd, [] { AfxMessageBox("This demo adds nothing.", MB_ICONINFORMATION); });
  }
  BOOL InitInstance() override {
    auto frame = std::make_unique<CDemoFrame>();
    if (!frame->LoadFrame(kMainFrame)) return FALSE;
    // Taken before the move below, which leaves frame empty.
    CDemoFrame* shown = frame.get();
    SetMainWnd(std::move(frame));
    shown->ShowWindow(SW_SHOWNORMAL);
    shown->UpdateWindow();
    return TRUE;
  }
};

// Constructed before main runs, so the library already has its application object when AfxWinMain
// is called.
CDemoApp theApp;

}  // namespace

int main(int argc, char** argv) {
  AfxAddResources(&kResources);
  if (!AfxWinInit(argc, argv)) {
    std::cerr << "mfcdemo: " << AfxGetWinInitError() << "\n";
    return 1;
  }
  return AfxWinMain();
}
