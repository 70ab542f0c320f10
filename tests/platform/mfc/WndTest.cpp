// Windows: their end, timers, posted messages and calls, message boxes and the pickers.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "GuiTest.h"
#include "mfc/FileDialog.h"
#include "mfc/Wnd.h"
#include "support/TempFolder.h"

namespace {

// Drives windows over real Qt widgets: creation and end, context menus, timers, posted work,
// message boxes and file pickers. CRecordingWnd keeps the messages, timer ticks and destroy calls
// that reach it, and CMenuOwner keeps the last context menu request. Posted and timed work shows
// only after the event loop has run, so the tests pump before they check it. For modal boxes the
// answer is registered with WhenModal first, because the call that opens the box returns only when
// it is closed.
constexpr UINT WM_PROGRESS = WM_APP + 1;

class CRecordingWnd : public CWnd {
 public:
  CRecordingWnd() {
    MapMessage(WM_PROGRESS, [this](WPARAM w, LPARAM l) {
      m_messages.emplace_back(w, l);
      // Twice the value, so a caller of SendMessage can tell that the handler's own result came
      // back: 21 gives 42.
      return LRESULT(w * 2);
    });
  }
  void OnTimer(UINT_PTR id) override { ++m_ticks[id]; }
  void OnDestroy() override { ++m_destroyed; }
  std::vector<std::pair<WPARAM, LPARAM>> m_messages;
  std::map<UINT_PTR, int> m_ticks;
  int m_destroyed = 0;
};

TEST(Wnd, DestroyingAWindowEndsItsChildrenAndItsHandle) {
  CRecordingWnd parent;
  CRecordingWnd child;
  ASSERT_TRUE(parent.Create(nullptr, "parent", WS_OVERLAPPED, CRect(0, 0, 200, 100), nullptr, 0));
  ASSERT_TRUE(
      child.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(5, 6, 55, 36), &parent, 9));
  // Kept aside because the child gives a null handle once it has ended, and the old one is looked
  // up again below.
  const HWND handle = child.GetSafeHwnd();
  EXPECT_EQ(CWnd::FromHandle(handle), &child);
  EXPECT_EQ(parent.GetDlgItem(9), &child);
  EXPECT_EQ(child.GetParent(), &parent);
  CRect place;
  child.GetWindowRect(&place);
  // GetWindowRect answers in screen coordinates. Taking them back through the parent gives the
  // rectangle passed to Create, wherever the parent stands.
  parent.ScreenToClient(&place);
  EXPECT_EQ(place, CRect(5, 6, 55, 36));

  EXPECT_FALSE(child.Create(nullptr, nullptr, WS_CHILD, CRect(), &parent, 10));  // made already
  CWnd orphan;
  EXPECT_FALSE(orphan.Create(nullptr, nullptr, WS_CHILD, CRect(), nullptr, 1));  // no parent

  // Ends the windows but not the C++ objects, so both can still be asked for their counts and
  // handles afterwards.
  EXPECT_TRUE(parent.DestroyWindow());
  EXPECT_EQ(parent.m_destroyed, 1);
  EXPECT_EQ(child.m_destroyed, 1);
  EXPECT_EQ(child.GetSafeHwnd(), nullptr);
  EXPECT_EQ(CWnd::FromHandle(handle), nullptr);
  EXPECT_FALSE(child.PostMessage(WM_PROGRESS));
  EXPECT_FALSE(parent.DestroyWindow());  // once
}

class CMenuOwner : public CWnd {
 public:
  void OnContextMenu(CWnd* wnd, CPoint point) override {
    m_from = wnd;
    m_at = point;
  }
  CWnd* m_from = nullptr;
  CPoint m_at;
};

TEST(Wnd, AContextMenuRequestGoesUpToTheWindowThatTakesIt) {
  // Counts the requests that reach the widget itself, as an edit's own menu would show.
  int ownMenus = 0;
  // With this policy the widget emits a signal instead of opening a menu, so ownMenus grows only
  // when no window took the request. sendEvent delivers at once, and the results are there when
  // the lambda returns.
  const auto request = [&ownMenus](CWnd& wnd) {
    wnd.GetWidget()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(wnd.GetWidget(), &QWidget::customContextMenuRequested, wnd.GetWidget(),
                     [&ownMenus] { ++ownMenus; });
    // The local and global positions differ, so finding (30, 40) in m_at shows that the handler
    // gets the global one.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 2), QPoint(30, 40));
    QCoreApplication::sendEvent(wnd.GetWidget(), &event);
  };
  CMenuOwner owner;
  CWnd child;
  ASSERT_TRUE(owner.Create(nullptr, "owner", WS_OVERLAPPED, CRect(0, 0, 200, 100), nullptr, 0));
  ASSERT_TRUE(
      child.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &owner, 3));
  request(child);
  // The handler is told the window where the request began, not the one that takes it.
  EXPECT_EQ(owner.m_from, &child);
  EXPECT_EQ(owner.m_at, CPoint(30, 40));
  EXPECT_EQ(ownMenus, 0);

  CWnd top;
  CWnd inner;
  ASSERT_TRUE(top.Create(nullptr, "top", WS_OVERLAPPED, CRect(0, 0, 200, 100), nullptr, 0));
  ASSERT_TRUE(inner.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 4));
  request(inner);
  EXPECT_EQ(ownMenus, 1);  // nobody took it
}

TEST(Wnd, TimersTickUntilKilledOrTheWindowEnds) {
  CRecordingWnd wnd;
  EXPECT_EQ(wnd.SetTimer(1, 5), 0u);  // no window yet
  ASSERT_TRUE(wnd.Create(nullptr, "timers", WS_OVERLAPPED, CRect(0, 0, 50, 50), nullptr, 0));
  EXPECT_EQ(wnd.SetTimer(1, 5), 1u);
  EXPECT_EQ(wnd.SetTimer(2, 5), 2u);
  EXPECT_TRUE(PumpUntil([&] { return wnd.m_ticks[1] >= 2 && wnd.m_ticks[2] >= 2; }));
  EXPECT_TRUE(wnd.KillTimer(1));
  EXPECT_FALSE(wnd.KillTimer(1));
  // Timer 2 is then run on to six ticks so that time passes; a timer 1 still alive would have
  // ticked meanwhile.
  const int ticks = wnd.m_ticks[1];
  EXPECT_TRUE(PumpUntil([&] { return wnd.m_ticks[2] >= 6; }));
  EXPECT_EQ(wnd.m_ticks[1], ticks);
  wnd.DestroyWindow();
  const int last = wnd.m_ticks[2];
  // The condition never holds, so this waits the full 30 ms, several periods of a 5 ms timer, and
  // its false answer is of no interest.
  PumpUntil([] { return false; }, std::chrono::milliseconds(30));
  EXPECT_EQ(wnd.m_ticks[2], last);
}

TEST(Wnd, PostedMessagesAndCallsRunLaterInOrderAndNotAfterTheWindow) {
  CRecordingWnd wnd;
  ASSERT_TRUE(wnd.Create(nullptr, "posts", WS_OVERLAPPED, CRect(0, 0, 50, 50), nullptr, 0));
  EXPECT_EQ(wnd.SendMessage(WM_PROGRESS, 21, 0), 42);  // at once, with its result
  // Drops the record of the sent message, so the comparison below sees only the posted ones.
  wnd.m_messages.clear();
  std::vector<int> order;
  EXPECT_TRUE(wnd.PostMessage(WM_PROGRESS, 1, -1));
  EXPECT_TRUE(wnd.PostCall([&] { order.push_back(2); }));
  EXPECT_TRUE(wnd.PostMessage(WM_PROGRESS, 3, -3));
  EXPECT_TRUE(wnd.m_messages.empty());
  Pump();
  EXPECT_EQ(wnd.m_messages, (std::vector<std::pair<WPARAM, LPARAM>>{{1, -1}, {3, -3}}));
  EXPECT_EQ(order, std::vector<int>{2});

  // A call still queued when the window ends is destroyed, never run.
  auto witness = std::make_shared<int>(0);
  EXPECT_TRUE(wnd.PostCall([witness] { ++*witness; }));
  wnd.DestroyWindow();
  Pump();
  EXPECT_EQ(*witness, 0);
  // The queued call held a copy of the pointer. A count back at 1 shows that the call was
  // destroyed and not merely left waiting.
  EXPECT_EQ(witness.use_count(), 1);
  EXPECT_FALSE(wnd.PostCall([witness] { ++*witness; }));
  EXPECT_EQ(witness.use_count(), 1);
}

TEST(Wnd, MessageBoxAnswersWithTheButtonChosen) {
  struct SCase {
    UINT type;
    QMessageBox::StandardButton press;
    int answer;
  };
  const SCase cases[] = {{MB_OK | MB_ICONINFORMATION, QMessageBox::Ok, IDOK},
                         {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
                         {MB_YESNOCANCEL, QMessageBox::Yes, IDYES},
                         {MB_RETRYCANCEL | MB_ICONERROR, QMessageBox::Cancel, IDCANCEL}};
  for (const SCase& c : cases) {
    std::string text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      text = box->text().toStdString();
      // The box must offer the button named in the case, since button() gives null for one it does
      // not have.
      box->button(c.press)->click();
    });
    EXPECT_EQ(AfxMessageBox("Convert 3 files?", c.type), c.answer) << c.type;
    EXPECT_EQ(text, "Convert 3 files?");
  }
}

TEST(Wnd, PickersAnswerWithTheChosenFilesAndFolder) {
  const CTempFolder temp("mfc-picker");
  ASSERT_TRUE(temp.Made());
  const std::filesystem::path& folder = temp.Path();
  std::filesystem::create_directories(folder / "sub");
  for (const char* name : {"one.mp4", "two.avi"}) std::ofstream(folder / name) << "x";

  // Descriptions and patterns alternate between bars, and semicolons part the patterns of one
  // entry. Qt's form has spaces instead, and "*.*" becomes "*", as the check of the filters shows.
  CFileDialog open(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                   "Video Files (*.mp4;*.avi)|*.mp4;*.avi|All Files (*.*)|*.*||");
  open.SetInitialFolder(folder.c_str());
  QStringList filters;
  // This may run again on later ticks while the dialog stays open, so each step can be repeated
  // without harm to the result.
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();  // as below
    // Several names go into the one name field, each in its own quotes.
    dialog->selectFile("\"one.mp4\" \"two.avi\"");
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
  });
  ASSERT_EQ(open.DoModal(), IDOK);
  EXPECT_EQ(filters, (QStringList{"Video Files (*.mp4 *.avi)", "All Files (*)"}));
  EXPECT_EQ(open.GetPathNames(), (std::vector<std::string>{(folder / "one.mp4").string(),
                                                           (folder / "two.avi").string()}));
  // With two files chosen, the single-file getters speak of the first.
  EXPECT_EQ(open.GetFileName(), "one.mp4");
  EXPECT_EQ(open.GetFileExt(), "mp4");

  CFileDialog cancelled(TRUE);
  WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_TRUE(cancelled.GetPathNames().empty());

  CFolderPickerDialog picker(folder.c_str());
  WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    // A file name field with the focus keeps what was typed in it: selectFile leaves it alone
    // once the dialog is active, which the offscreen platform makes it at its own pace.
    if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
    dialog->selectFile((folder / "sub").c_str());
    static_cast<QDialog*>(dialog)->accept();  // as the Open button does
  });
  ASSERT_EQ(picker.DoModal(), IDOK);
  EXPECT_EQ(picker.GetFolderPath(), (folder / "sub").string());
}

}  // namespace
