// The converter's window as its resources make it: the menu bar, toolbar, accelerators,
// status panes and main panel a user sees.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeView>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "converter/Resources.h"
#include "mfc/ControlBars.h"
#include "mfc/Dialog.h"
#include "mfc/FrameWnd.h"

namespace {

// A real frame window is built from the program's resources for each test, and the Qt widgets
// behind it are compared with tables of expected values. The fixture registers the resources, then
// loads the frame, whose OnCreate makes the toolbar, the main panel and the status bar. Menus,
// toolbar buttons and shortcuts are read through the fixture's Window(), panes and panel controls
// through the frame's own members. The resources must be registered before the frame loads, and
// the window destroyed before they are removed.
class CFrame : public CFrameWnd {
 public:
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_toolBar.CreateEx(this) || !m_toolBar.LoadToolBar(IDR_TOOLBAR)) return -1;
    if (!m_panel.Create(IDD_MAINPANEL, this)) return -1;
    // The id is what marks the panel as the frame's main pane; the panel test relies on it when it
    // expects GetMainPane() to return this dialog.
    m_panel.SetDlgCtrlID(AFX_IDW_PANE_FIRST);
    m_panel.ShowWindow(SW_SHOW);
    if (!m_status.Create(this) || !m_status.SetPanes(PlonderStatusPanes())) return -1;
    return 0;
  }
  CToolBar m_toolBar;
  CDialog m_panel{IDD_MAINPANEL};
  CStatusBar m_status;
};

// One menu or toolbar entry as the tests compare it. A separator is {0, "-"}, so one that is
// missing or has moved shows up as a difference.
struct SItem {
  UINT id;
  std::string text;
  bool operator==(const SItem&) const = default;
};

// GoogleTest prints a mismatch through this operator, as in 57665 "E&xit"; without it a failure
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const SItem& item) {
  return out << item.id << " \"" << item.text << "\"";
}

// Keeps the order of the actions, so comparing two results checks the sequence as well as the
// content.
std::vector<SItem> Items(const QList<QAction*>& actions) {
  std::vector<SItem> items;
  for (const QAction* action : actions) {
    if (action->isSeparator()) {
      items.push_back({0, "-"});
    } else {
      // The command id is read from the action's data, and toUInt() gives 0 where that holds no
      // number. The text keeps its ampersand and, after a tab, the key shown beside it.
      items.push_back({action->data().toUInt(), action->text().toStdString()});
    }
  }
  return items;
}

class ConverterResources : public testing::Test {
 protected:
  void SetUp() override {
    AfxAddResources(&PlonderResources());
    // A fatal failure here skips the test body, so the tests can use the window without checking
    // it again. TearDown still runs.
    ASSERT_TRUE(m_frame.LoadFrame(IDR_MAINFRAME));
  }
  void TearDown() override {
    m_frame.DestroyWindow();
    AfxRemoveResources(&PlonderResources());
  }
  // The cast is unchecked: it relies on the frame's widget being a QMainWindow.
  QMainWindow* Window() { return static_cast<QMainWindow*>(m_frame.GetWidget()); }
  CFrame m_frame;
};

TEST_F(ConverterResources, TheMenuBarHasEveryItemInOrder) {
  EXPECT_EQ(m_frame.GetWindowText(), "Plonder");
  const QList<QAction*> popups = Window()->menuBar()->actions();
  std::vector<std::string> titles;
  for (const QAction* popup : popups) titles.push_back(popup->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&Video", "&Advanced", "&Help"}));
  // Fatal, because the loop below indexes five popups.
  ASSERT_EQ(popups.size(), 5);
  // One list for each popup, in the order of the titles above; the loop uses the same index for
  // both.
  const std::vector<std::vector<SItem>> expected = {
      {{57601, "&Open Conversion List..."},
       {57603, "&Save Conversion List..."},
       {0, "-"},
       {32778, "P&roperties..."},
       {32808, "Op&tions..."},
       {0, "-"},
       {57665, "E&xit"}},
      {{57643, "&Undo\tCtrl+Z"},
       {57644, "&Redo\tCtrl+Y"},
       {0, "-"},
       {57635, "Cu&t\tCtrl+X"},
       {57634, "&Copy\tCtrl+C"},
       {57637, "&Paste\tCtrl+V"},
       {57632, "C&lear\tCtrl+K"},
       {0, "-"},
       {57642, "Select &All\tCtrl+A"}},
      {{32797, "Add &DVD..."},
       {0, "-"},
       {32779, "Add &Files..."},
       {32799, "Add F&older..."},
       {32780, "&Remove\tDel"},
       {32771, "Remove Co&mpleted"},
       {32781, "C&lear"},
       {0, "-"},
       {32786, "&Play"},
       {0, "-"},
       {32785, "Co&nvert\tF5"},
       {32811, "Convert A&gain"},
       {32814, "Pa&use\tCtrl+F5"},
       {32810, "&Stop\tShift+F5"},
       {32812, "Stop &This File"},
       {32813, "Stop Aft&er Running Files"}},
      {{32791, "File &Parsers..."}, {32789, "&Video Decoders..."}, {32790, "&Audio Decoders..."}},
      {{57667, "&Contents\tF1"},
       {0, "-"},
       {32798, "Auto &Update..."},
       {32772, "Download C&odecs..."},
       {0, "-"},
       {32783, "Go to Quorvane &Website"},
       {57664, "&About Quorvane Plonder..."}},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Items(popups[i]->menu()->actions()), expected[std::size_t(i)]) << titles[i];
  }
}

// Every menu and every item of each has a mnemonic of its own within its menu.
TEST_F(ConverterResources, EveryMenuItemHasAMnemonicOfItsOwn) {
  // ASSERT_NE needs a function returning void, and its failure leaves only this lambda, so the
  // remaining menus are still checked.
  auto mnemonics = [](const QList<QAction*>& actions, const std::string& menu) {
    std::set<char> taken;
    for (const QAction* action : actions) {
      if (action->isSeparator()) continue;
      const std::string text = action->text().toStdString();
      // The letter after the first ampersand is the mnemonic: "Op&tions..." gives t.
      const std::size_t at = text.find('&');
      ASSERT_NE(at, std::string::npos) << menu << ": " << text;
      // Letters are compared in lower case, since case makes no difference to a mnemonic. insert()
      // reports false for a letter already taken; the File menu passes with o, s, r, t and x.
      EXPECT_TRUE(taken.insert(char(std::tolower(text[at + 1]))).second)
          << menu << ": " << text << " takes a letter another item has";
    }
  };
  const QList<QAction*> popups = Window()->menuBar()->actions();
  mnemonics(popups, "the menu bar");
  for (const QAction* popup : popups)
    mnemonics(popup->menu()->actions(), popup->text().toStdString());
}

TEST_F(ConverterResources, MenuItemsPromptInTheStatusBar) {
  // Both numbers are positions from 0, and separators count. In the File menu, Open is 0, Save 1,
  // the separator 2 and Properties 3, so adding an item shifts the numbers after it.
  struct SPrompt {
    int popup;
    int item;
    const char* prompt;
  };
  const SPrompt prompts[] = {
      {0, 0, "Load conversion list"},
      {0, 1, "Save conversion list"},
      {0, 3, "Properties of the selected item"},
      {0, 4, "Program options"},
      {0, 6, "Exit the program"},
      {2, 0, "Add DVD cells"},
      {2, 2, "Add media files"},
      {2, 3, "Add all media files in a folder"},
      {2, 4, "Remove selected items"},
      {2, 5, "Remove converted items"},
      {2, 6, "Clear conversion list"},
      {2, 8, "Play selected item"},
      {2, 10, "Start conversion"},
      {2, 11,
       "Convert the selected files again with the settings as they are; the files "
       "written are kept"},
      {2, 12, "Pause the whole list, or go on where it was; nothing is lost"},
      {2, 13, "Stop the conversion; the files being written are not kept"},
      {2, 14, "Stop converting the selected files; the others go on"},
      {2, 15, "Let the files converting now finish, then stop"},
      {3, 0, "File parsers for different formats"},
      {3, 1, "Decoders for video compression formats"},
      {3, 2, "Decoders for audio compression formats"},
      {4, 0, "Open help file"},
      {4, 3, "Download additional supports for additional file types, encoders and decoders"},
      {1, 0, "Undo the last action"},  // the class library's own prompt
  };
  const QList<QAction*> popups = Window()->menuBar()->actions();
  for (const SPrompt& p : prompts) {
    const QAction* item = popups[p.popup]->menu()->actions().at(p.item);
    EXPECT_EQ(item->statusTip().toStdString(), p.prompt) << item->text().toStdString();
  }
}

TEST_F(ConverterResources, ToolbarAndAcceleratorsAreThePrograms) {
  auto* bar = Window()->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  // The buttons carry the same ids as the menu commands but shorter texts without mnemonics.
  // Preview (32787) is in none of the menus.
  EXPECT_EQ(Items(bar->actions()), (std::vector<SItem>{{32779, "Add Files"},
                                                       {32799, "Add Folder"},
                                                       {32797, "Add DVD"},
                                                       {32780, "Remove"},
                                                       {32781, "Clear"},
                                                       {0, "-"},
                                                       {32786, "Play"},
                                                       {32787, "Preview"},
                                                       {32785, "Convert"},
                                                       {32814, "Pause"},
                                                       {32810, "Stop"}}));
  for (QAction* action : bar->actions()) {
    if (action->isSeparator()) continue;
    EXPECT_GE(bar->widgetForAction(action)->minimumHeight(), 15);
  }
  std::vector<std::pair<UINT, std::string>> keys;
  // Accelerators are the actions added to the window itself, not those inside its menus. An action
  // with two shortcuts gives two entries, as 57634 does with Ctrl+C and Ctrl+Ins, and their order
  // matters too.
  for (const QAction* action : Window()->actions()) {
    for (const QKeySequence& key : action->shortcuts()) {
      // toString() uses Qt's portable form by default, so the key names don't change with the
      // system's language.
      keys.emplace_back(action->data().toUInt(), key.toString().toStdString());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::pair<UINT, std::string>>{{57634, "Ctrl+C"},
                                                             {57634, "Ctrl+Ins"},
                                                             {57637, "Ctrl+V"},
                                                             {57637, "Shift+Ins"},
                                                             {57643, "Alt+Backspace"},
                                                             {57643, "Ctrl+Z"},
                                                             {57635, "Shift+Del"},
                                                             {57635, "Ctrl+X"},
                                                             {57680, "F6"},
                                                             {57681, "Shift+F6"},
                                                             {57632, "Ctrl+K"},
                                                             {57642, "Ctrl+A"},
                                                             {57644, "Ctrl+Y"},
                                                             {32785, "F5"},
                                                             {32810, "Shift+F5"},
                                                             {32814, "Ctrl+F5"},
                                                             {57667, "F1"}}));
}

// The window's messages and the file name stretch; the list's progress and the selected file's
// type and tracks start with their indicator texts.
TEST_F(ConverterResources, TheStatusBarStartsWithItsIndicatorTexts) {
  const CStatusBar& status = m_frame.m_status;
  ASSERT_EQ(status.GetCount(), 6);
  // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
  // escape, which would otherwise take in the digits of 100.
  const struct {
    UINT id;
    const char* text;
    bool stretch;
  } panes[] = {{ID_SEPARATOR, "", true},
               {32800, "0000 of 0000 \xC2\xB7 100 % \xC2\xB7 00:00 left", false},
               {32793, "File Name", true},
               {32794, "Type: ###########", false},
               {32795, "Video Track: # of #", false},
               {32796, "Audio Track: # of #", false}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(status.GetItemID(i), panes[i].id);
    EXPECT_EQ(status.GetShownText(i), panes[i].text);
    // Only the stretch bit is compared; a pane may have other style bits.
    EXPECT_EQ((status.GetPaneStyle(i) & SBPS_STRETCH) != 0, panes[i].stretch) << i;
  }
}

TEST_F(ConverterResources, TheMainPanelHoldsTheListThePlaceholderAndTheHiddenVideoWindow) {
  CDialog& panel = m_frame.m_panel;
  EXPECT_EQ(m_frame.GetMainPane(), &panel);
  EXPECT_EQ(Window()->centralWidget(), panel.GetWidget());
  struct SControl {
    UINT id;
    CRect units;
    bool visible;
  };
  // The rectangles are in dialog units, relative to the panel. The hidden video window spans 236
  // to 244 downwards, so it overlaps both the list, which ends at 240, and the placeholder, which
  // starts at 241.
  const SControl controls[] = {{1000, CRect(0, 0, 475, 240), true},
                               {1003, CRect(0, 241, 475, 275), true},
                               {1011, CRect(291, 236, 338, 244), false}};
  // A control counts as visible only when its parents are too, so the frame must be shown before
  // IsWindowVisible() is asked.
  m_frame.ShowWindow(SW_SHOW);
  for (const SControl& c : controls) {
    CWnd* control = panel.GetDlgItem(c.id);
    ASSERT_NE(control, nullptr) << c.id;
    CRect expected = c.units;
    // Converts dialog units to pixels in place, hence the copy. The factor depends on the dialog's
    // font, so no pixel sizes are written down here.
    panel.MapDialogRect(&expected);
    CRect place;
    control->GetWindowRect(&place);
    // GetWindowRect() gives screen coordinates; this brings them back to the panel's origin, where
    // the expected rectangle is measured from.
    panel.ScreenToClient(&place);
    EXPECT_EQ(place, expected) << c.id;
    EXPECT_EQ(control->IsWindowVisible() != FALSE, c.visible) << c.id;
  }
  EXPECT_EQ(panel.GetDlgItem(1003)->GetWindowText(), "Setting");
  EXPECT_EQ(panel.GetDlgItem(1011)->GetWindowText(), "Video Window");
  EXPECT_NE(qobject_cast<QTreeView*>(panel.GetDlgItem(1000)->GetWidget()), nullptr);
  // With LVS_OWNERDATA the list stores no rows of its own and asks its owner for them, which code
  // filling the list depends on.
  EXPECT_NE(panel.GetDlgItem(1000)->GetStyle() & LVS_OWNERDATA, 0u);
  EXPECT_NE(panel.GetDlgItem(1000)->GetStyle() & LVS_SHOWSELALWAYS, 0u);
}

}  // namespace
