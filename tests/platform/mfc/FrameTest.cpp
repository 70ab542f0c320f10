// A frame loaded from resource tables: what the user sees (menu bar, toolbar, accelerators,
// status panes), where its commands go, and what the update handlers make of them.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <string>
#include <vector>

#include "FixtureResources.h"
#include "GuiTest.h"
#include "mfc/ControlBars.h"
#include "mfc/FrameWnd.h"
#include "mfc/Menu.h"
#include "mfc/WinApp.h"

namespace {

using namespace fixture;

// Shared record of who ran which command: the handlers of the application, the frame and the pane
// each push a string such as "pane play", and the tests compare the whole list, so both the
// handler chosen and the order count. The vector is static and outlives a test, which is why SetUp
// clears it and tests clear it again between steps.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Handles kPlay and kCheck as the frame does too, so the log shows which of them was reached
// first. kRename has its only handler here and proves that a command gets as far as the
// application.
class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("FixtureApp") {
    MapCommand(kPlay, [] { Log().push_back("app play"); });
    MapCommand(kCheck, [] { Log().push_back("app check"); });
    MapCommand(kRename, [] { Log().push_back("app rename"); });
  }
};

class CPane : public CWnd {
 public:
  CPane() {
    MapCommand(kPlay, [] { Log().push_back("pane play"); });
    // The field is read each time the handler runs, so a test changes m_playable and then causes
    // an update or posts the command to see the effect.
    MapUpdate(kPlay, [this](CCmdUI* ui) { ui->Enable(m_playable); });
    // The id is that of a status pane, not of a menu item. An empty m_file both disables the pane
    // and blanks its text; "clip.mp4" enables it and becomes its text.
    MapUpdate(kFileName, [this](CCmdUI* ui) {
      ui->Enable(!m_file.empty());
      ui->SetText(m_file.c_str());
    });
    // Disables the pane without touching its text, which lets a test tell the text a pane holds
    // from the text it shows.
    MapUpdate(kFileType, [](CCmdUI* ui) { ui->Enable(FALSE); });
  }
  bool m_playable = true;
  std::string m_file;
};

class CTestFrame : public CFrameWnd {
 public:
  CTestFrame() {
    MapCommand(kPlay, [] { Log().push_back("frame play"); });
    MapCommand(kCheck, [] { Log().push_back("frame check"); });
    MapCommand(ID_FILE_OPEN, [] { Log().push_back("frame open"); });
    MapUpdate(kCheck, [this](CCmdUI* ui) { ui->SetCheck(m_checked ? 1 : 0); });
  }
  // The base class goes first, then the bars, then the pane. Any step that fails returns -1, the
  // same value the base call is checked for.
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_toolBar.CreateEx(this) || !m_toolBar.LoadToolBar(kToolBar)) return -1;
    if (!m_status.Create(this) || !m_status.SetPanes(kPanes)) return -1;
    // In MFC, AFX_IDW_PANE_FIRST is the id of the window that fills a frame's client area. The
    // pane is the frame's child and gets the first chance at commands.
    if (!m_pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 200), this,
                       AFX_IDW_PANE_FIRST)) {
      return -1;
    }
    return 0;
  }
  CToolBar m_toolBar;
  CStatusBar m_status;
  CPane m_pane;
  bool m_checked = false;
};

// The defaulted comparison lets a test check a whole menu or toolbar, order included, with one
// EXPECT_EQ on vectors.
struct SShownItem {
  UINT id;
  std::string text;
  bool operator==(const SShownItem&) const = default;
};

std::vector<SShownItem> Shown(const QMenu* menu) {
  std::vector<SShownItem> items;
  for (const QAction* action : menu->actions()) {
    // The command id travels in the action's data. A separator is recorded as {0, ""} whatever its
    // action carries, so it still takes a place in the list.
    items.push_back({action->isSeparator() ? 0u : action->data().toUInt(),
                     action->isSeparator() ? "" : action->text().toStdString()});
  }
  return items;
}

class FrameTest : public testing::Test {
 protected:
  void SetUp() override {
    AfxAddResources(&kResources);
    Log().clear();
    // The tables must be registered before this call, which looks kFrame up in them. A failed
    // ASSERT here makes gtest skip the test's body, but TearDown still runs.
    ASSERT_TRUE(m_frame.LoadFrame(kFrame));
  }
  void TearDown() override {
    // The frame goes first, while the tables it was loaded from are still registered.
    m_frame.DestroyWindow();
    AfxRemoveResources(&kResources);
  }
  QMainWindow* Window() { return static_cast<QMainWindow*>(m_frame.GetWidget()); }
  // Counts the menu bar's entries from 0: File is 0 and Tools is 1. Within a popup separators
  // count as well, so Exit is action 2 of File.
  QMenu* Popup(int index) { return Window()->menuBar()->actions().at(index)->menu(); }
  void Show() {
    m_frame.ShowWindow(SW_SHOW);
    Window()->activateWindow();
    // Key clicks need an active window for their shortcuts to fire. ASSERT leaves only this
    // helper, so after a failure the calling test still goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
  }

  // Declared before the frame, so the application object is built first and destroyed last.
  CTestApp m_app;
  CTestFrame m_frame;
};

TEST_F(FrameTest, MenuBarShowsTheMenuResourceInOrder) {
  EXPECT_EQ(m_frame.GetWindowText(), "Fixture");  // the caption's text before the line break
  const QList<QAction*> popups = Window()->menuBar()->actions();
  ASSERT_EQ(popups.size(), 2);
  EXPECT_EQ(popups[0]->text().toStdString(), "&File");
  EXPECT_EQ(popups[1]->text().toStdString(), "&Tools");
  EXPECT_EQ(Shown(Popup(0)),
            (std::vector<SShownItem>{
                {ID_FILE_OPEN, "&Open...\tCtrl+O"}, {0, ""}, {ID_APP_EXIT, "E&xit"}}));
  EXPECT_EQ(Shown(Popup(1)), (std::vector<SShownItem>{{kPlay, "&Play"},
                                                      {kCheck, "Chec&k"},
                                                      {0, ""},
                                                      {kRename, "Rename"},
                                                      {kOrphan, "Orphan"}}));
  // The string table gives the prompts: the status-bar text and the tooltip after '\n'.
  const QAction* play = Popup(1)->actions().at(0);
  EXPECT_EQ(play->statusTip().toStdString(), "Play the item");
  EXPECT_EQ(play->toolTip().toStdString(), "Play it");
  EXPECT_EQ(Popup(0)->actions().at(0)->statusTip().toStdString(), "Open a fixture");
  // No program string: the library's own prompt for its standard command.
  EXPECT_EQ(Popup(0)->actions().at(2)->statusTip().toStdString(), "Quit the program");
}

TEST_F(FrameTest, ToolBarAndAcceleratorsFollowTheirTables) {
  auto* bar = Window()->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  std::vector<SShownItem> buttons;
  for (const QAction* action : bar->actions()) {
    buttons.push_back({action->isSeparator() ? 0u : action->data().toUInt(),
                       action->isSeparator() ? "" : action->text().toStdString()});
  }
  EXPECT_EQ(buttons, (std::vector<SShownItem>{
                         {kPlay, "Play"}, {0, ""}, {kCheck, "Check"}, {kOrphan, "Orphan"}}));
  EXPECT_EQ(m_frame.m_toolBar.GetCount(), 4);
  // The separator counts as a button: Play is 0, the separator 1, Check 2 and Orphan 3, hence the
  // count of 4.
  EXPECT_EQ(m_frame.m_toolBar.CommandToIndex(kCheck), 2);
  // The resource's size while the bar has the room; as small as the captions when it has not,
  // before any button goes into the bar's overflow.
  QWidget* first = bar->widgetForAction(bar->actions().at(0));
  Window()->resize(800, 300);
  Window()->show();
  Pump();
  EXPECT_GE(first->width(), 80);
  // Three buttons of 80 pixels would need 240, more than the window's 220, so they have to shrink
  // to stay visible. Pump lets the new layout happen before the widths are read.
  Window()->resize(220, 300);
  Pump();
  EXPECT_LT(first->width(), 80);
  for (QAction* action : bar->actions())
    EXPECT_TRUE(bar->widgetForAction(action)->isVisible()) << action->text().toStdString();
  EXPECT_EQ(bar->actions().at(0)->toolTip().toStdString(), "Play it");
  EXPECT_EQ(bar->actions().at(2)->toolTip().toStdString(), "Check");  // no tooltip text: caption

  // One action per command, with its keys in the table's order.
  std::vector<std::pair<UINT, std::string>> keys;
  // Flattens each action's shortcuts into pairs of id and key. Play appears twice because its one
  // action has two keys; commands without a key add nothing.
  for (const QAction* action : Window()->actions()) {
    for (const QKeySequence& key : action->shortcuts()) {
      keys.emplace_back(action->data().toUInt(), key.toString().toStdString());
    }
  }
  EXPECT_EQ(keys, (std::vector<std::pair<UINT, std::string>>{{ID_FILE_OPEN, "Ctrl+O"},
                                                             {kPlay, "Shift+Ins"},
                                                             {kPlay, "Ctrl+Alt+P"},
                                                             {ID_NEXT_PANE, "F6"}}));
}

TEST_F(FrameTest, StatusPanesStartWithTheirStringsAndTheFirstStretches) {
  CStatusBar& status = m_frame.m_status;
  ASSERT_EQ(status.GetCount(), 2);
  EXPECT_EQ(status.GetItemID(0), kFileName);
  EXPECT_EQ(status.GetItemID(1), kFileType);
  EXPECT_EQ(status.GetShownText(0), "File Name");
  EXPECT_EQ(status.GetShownText(1), "Type: ##########");
  UINT id;
  UINT style;
  int width;
  status.GetPaneInfo(0, id, style, width);
  EXPECT_NE(style & SBPS_STRETCH, 0u);
  status.GetPaneInfo(1, id, style, width);
  EXPECT_EQ(style & SBPS_STRETCH, 0u);
  // The second pane's width is that of its initial string in the bar's own font, so the string's
  // run of # reserves the room.
  EXPECT_EQ(width, Window()->statusBar()->fontMetrics().horizontalAdvance("Type: ##########"));

  Show();
  Window()->resize(900, 500);
  Pump();
  const auto labels = Window()->statusBar()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  QWidget* first = nullptr;
  QWidget* second = nullptr;
  for (QWidget* label : labels) {
    // The bar has other child widgets too. Comparing the class name takes plain QLabels only, not
    // classes derived from QLabel; the first one found fills first, and later ones go to second.
    if (label->metaObject()->className() != std::string("QLabel")) continue;
    (first == nullptr ? first : second) = label;
  }
  ASSERT_NE(second, nullptr);
  EXPECT_LT(first->x(), second->x());
  EXPECT_GT(first->width(), second->width());  // the stretching pane takes the room
}

// A pane may show a progress bar with its text on it; the message pane keeps the frame's message
// under the prompts shown while the pointer is on a menu item.
TEST_F(FrameTest, APaneShowsProgressAndTheMessagePaneKeepsItsMessageUnderPrompts) {
  CStatusBar& status = m_frame.m_status;
  // Replaces the panes made in OnCreate. The ID_SEPARATOR pane at index 0 takes the messages. An
  // id with an update handler would have its text overwritten by the idle updates that Pump lets
  // run.
  const UINT panes[] = {ID_SEPARATOR, 4242};  // a pane no handler updates
  ASSERT_TRUE(status.SetIndicators(panes, 2));
  status.SetPaneInfo(1, 4242, SBPS_NORMAL, 0);
  // The frame is not shown yet, so isVisible would be false for any label. isVisibleTo tells
  // whether the label would appear once the window does.
  EXPECT_FALSE(Window()->statusBar()->findChildren<QLabel*>().at(1)->isVisibleTo(Window()))
      << "a pane of no width is not shown";
  status.SetPaneInfo(1, 4242, SBPS_NORMAL, 200);
  Show();
  Pump();
  status.SetPaneText(1, "3 of 8 done, 41 %");
  ASSERT_TRUE(status.SetPaneProgress(1, 41));
  auto* bar = Window()->statusBar()->findChild<QProgressBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 41);
  EXPECT_EQ(bar->text().toStdString(), "3 of 8 done, 41 %");
  EXPECT_EQ(status.GetPaneProgress(1), 41);
  // A value of -1 takes the progress bar away, and the pane's text, until now drawn on the bar, is
  // shown by the pane again.
  status.SetPaneProgress(1, -1);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(status.GetShownText(1), "3 of 8 done, 41 %");

  m_frame.SetMessageText("All 8 files converted");
  // Qt sends such an event when the pointer enters a menu item, and one with an empty tip when it
  // leaves. The message set before must come back without being set again.
  QStatusTipEvent prompt("Play the item");
  QApplication::sendEvent(Window(), &prompt);
  QStatusTipEvent gone("");
  QApplication::sendEvent(Window(), &gone);
  Pump();
  EXPECT_EQ(status.GetShownText(0), "All 8 files converted");
  EXPECT_TRUE(Window()->statusBar()->currentMessage().isEmpty());
}

TEST_F(FrameTest, CommandsGoToThePaneThenTheFrameThenTheApplication) {
  struct SCase {
    UINT id;
    BOOL handled;
    const char* by;
  };
  // Play has a handler in all three places and the pane wins; Check has one in the frame and the
  // application and the frame wins; Rename has only the application's; Orphan has none, so the
  // call answers FALSE.
  const SCase cases[] = {{kPlay, TRUE, "pane play"},
                         {kCheck, TRUE, "frame check"},
                         {kRename, TRUE, "app rename"},
                         {kOrphan, FALSE, nullptr}};
  for (const SCase& c : cases) {
    Log().clear();
    // Called directly, the route runs the handler before it returns, so the log can be read
    // without pumping.
    EXPECT_EQ(m_frame.OnCmdMsg(c.id, CN_COMMAND, nullptr, nullptr), c.handled) << c.id;
    EXPECT_EQ(Log(), c.by != nullptr ? std::vector<std::string>{c.by} : std::vector<std::string>{})
        << c.id;
  }
  // A probe finds the handler without running it.
  Log().clear();
  SCmdHandlerInfo info;
  EXPECT_TRUE(m_frame.OnCmdMsg(kCheck, CN_COMMAND, nullptr, &info));
  EXPECT_EQ(info.target, &m_frame);
  EXPECT_TRUE(Log().empty());
}

TEST_F(FrameTest, MenuAndToolbarSourcesPostTheirCommandsThroughTheRoute) {
  Popup(1)->actions().at(1)->trigger();  // Check, from the menu
  static_cast<QToolBar*>(m_frame.m_toolBar.GetWidget())->actions().at(0)->trigger();  // Play
  EXPECT_TRUE(Log().empty());  // posted, as a menu's WM_COMMAND is
  Pump();
  EXPECT_EQ(Log(), (std::vector<std::string>{"frame check", "pane play"}));

  // A command whose update handler now disables it is not run, even when already posted.
  Log().clear();
  m_frame.m_pane.m_playable = false;
  // Posting goes past the menu item and the button, whose disabled state would stop a click. What
  // refuses the command here is the check made when the message is handled.
  m_frame.PostMessage(WM_COMMAND, kPlay);
  Pump();
  EXPECT_TRUE(Log().empty());
}

TEST_F(FrameTest, AnAcceleratorKeyRunsItsCommand) {
  Show();
  QTest::keyClick(Window(), Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(Window(), Qt::Key_Insert, Qt::ShiftModifier);
  // The keys only post their commands, so the test waits for both entries, for at most PumpUntil's
  // default of five seconds.
  EXPECT_TRUE(PumpUntil([] { return Log().size() == 2; }));
  EXPECT_EQ(Log(), (std::vector<std::string>{"frame open", "pane play"}));
}

TEST_F(FrameTest, UpdateHandlersEnableCheckAndNameWhatTheyShow) {
  m_frame.m_pane.m_playable = false;
  m_frame.m_checked = true;
  // Qt emits this signal just before a popup opens. Emitting it by hand runs the update handlers
  // without opening the menu, whose own loop would hold up the test.
  emit Popup(1)->aboutToShow();
  const QList<QAction*> items = Popup(1)->actions();
  EXPECT_FALSE(items[0]->isEnabled());  // Play: its update handler says no
  EXPECT_TRUE(items[1]->isEnabled());   // Check: a handler runs it
  EXPECT_TRUE(items[1]->isChecked());
  EXPECT_TRUE(items[3]->isEnabled());   // Rename: only the application handles it
  EXPECT_FALSE(items[4]->isEnabled());  // Orphan: nobody does
  // The state is a set of flags, so the mask leaves only the check mark to compare.
  EXPECT_EQ(m_frame.GetMenu()->GetMenuState(kCheck, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);

  m_frame.m_pane.m_file = "clip.mp4";
  // Runs the update of the toolbar and the status bar at once instead of waiting for the queue to
  // empty.
  m_frame.OnIdleUpdateCmdUI();
  CToolBar& bar = m_frame.m_toolBar;
  EXPECT_FALSE(bar.IsButtonEnabled(0));
  EXPECT_TRUE(bar.IsButtonEnabled(2));
  EXPECT_TRUE(bar.IsButtonChecked(2));
  EXPECT_FALSE(bar.IsButtonEnabled(3));
  CStatusBar& status = m_frame.m_status;
  EXPECT_EQ(status.GetShownText(0), "clip.mp4");
  EXPECT_EQ(status.GetShownText(1), "");  // disabled: no text shown
  // GetPaneText gives the text the pane holds, GetShownText what the user sees; disabling the pane
  // empties only the second.
  EXPECT_EQ(status.GetPaneText(1), "Type: ##########");

  m_frame.m_pane.m_playable = true;
  m_frame.m_checked = false;
  m_frame.m_pane.m_file.clear();
  m_frame.OnIdleUpdateCmdUI();
  EXPECT_TRUE(bar.IsButtonEnabled(0));
  EXPECT_FALSE(bar.IsButtonChecked(2));
  EXPECT_EQ(status.GetShownText(0), "");
}

TEST_F(FrameTest, TheIdleUpdateRunsOnItsOwnOnceTheQueueEmpties) {
  m_frame.m_pane.m_file = "song.m4a";
  // Check has nothing to do with the file name. It is posted only to put a message through the
  // queue, after which the idle update must pick up m_file by itself.
  m_frame.PostMessage(WM_COMMAND, kCheck);
  EXPECT_TRUE(PumpUntil([this] { return m_frame.m_status.GetShownText(0) == "song.m4a"; }));
}

TEST_F(FrameTest, ExitClosesTheMainWindowAndEndsTheLoop) {
  // SetMainWnd takes ownership, so this frame is made on the heap instead of using the fixture's
  // m_frame. The raw pointer kept beside it serves only until Run.
  auto owned = std::make_unique<CTestFrame>();
  CTestFrame* frame = owned.get();
  ASSERT_TRUE(frame->LoadFrame(kFrame));
  m_app.SetMainWnd(std::move(owned));
  frame->ShowWindow(SW_SHOW);
  frame->PostMessage(WM_COMMAND, ID_APP_EXIT);
  EXPECT_EQ(m_app.Run(), 0);  // the posted Exit closes the window, which ends the loop
  EXPECT_EQ(m_app.m_pMainWnd, nullptr);
}

}  // namespace
