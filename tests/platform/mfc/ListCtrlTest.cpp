// The report-style list view: owner data asked only for shown rows, selection, stored items,
// what the parent hears, and dropped files.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <set>

#include "FixtureResources.h"
#include "GuiTest.h"
#include "mfc/Dialog.h"
#include "mfc/ListCtrl.h"

namespace {

using namespace fixture;

// Checks a report-style list control through its own calls and through the Qt view and model
// behind it. CVirtualList answers requests for owner data with texts made from the row and column,
// and records the rows asked for and the paths dropped. CHost is the parent dialog: its data
// exchange ties the list to a control, and its notification maps count changes and keep the last
// activated row. The fixture creates window, dialog and columns in that order and ends the dialog
// before its parent. The stored-items test uses a plain CListCtrl that keeps its own texts.
class CVirtualList : public CListCtrl {
 public:
  // Column 0 gives "item N" and any other column "size N", so a text tells which row and column it
  // was asked for. The set drops repeats: its size is the number of distinct rows, however often
  // each is asked.
  void OnGetDispInfo(SListDispInfo* info) override {
    ++m_asked;
    m_rows.insert(info->item);
    info->text = (info->subItem == 0 ? "item " : "size ") + std::to_string(info->item);
  }
  void OnDropFiles(const std::vector<std::string>& paths) override { m_dropped = paths; }
  int m_asked = 0;
  std::set<int> m_rows;
  std::vector<std::string> m_dropped;
};

class CHost : public CDialog {
 public:
  CHost() : CDialog(kPanel) {
    MapNotify(kList, LVN_ITEMCHANGED, [this](void*) { ++m_changes; });
    // The argument points to the row number and is read within the handler; the pointer is not
    // kept.
    MapNotify(kList, NM_DBLCLK, [this](void* item) { m_activated = *static_cast<int*>(item); });
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, m_list); }
  CVirtualList m_list;
  int m_changes = 0;
  // Starts at a value that is neither a row nor -1, so an untouched field shows that no
  // notification came.
  int m_activated = -2;
};

class ListCtrlTest : public testing::Test {
 protected:
  // The resources go in before the dialog is created from its template. A failed ASSERT here skips
  // the test body, but TearDown still runs.
  void SetUp() override {
    AfxAddResources(&kResources);
    ASSERT_TRUE(m_window.Create(nullptr, "host", WS_OVERLAPPED, CRect(0, 0, 700, 500), nullptr, 0));
    ASSERT_TRUE(m_host.Create(kPanel, &m_window));
    m_window.ShowWindow(SW_SHOW);
    m_host.ShowWindow(SW_SHOW);
    m_list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
    m_list.InsertColumn(1, "Size", LVCFMT_RIGHT, 80);
  }
  void TearDown() override {
    m_host.DestroyWindow();
    m_window.DestroyWindow();
    AfxRemoveResources(&kResources);
  }
  QTreeView* View() { return static_cast<QTreeView*>(m_list.GetWidget()); }

  CWnd m_window;
  CHost m_host;
  // An alias for the list inside m_host, so it is declared after that member.
  CVirtualList& m_list = m_host.m_list;
};

TEST_F(ListCtrlTest, OwnerDataAsksOnlyForTheRowsShown) {
  EXPECT_EQ(m_list.GetColumnCount(), 2);
  EXPECT_EQ(m_list.GetColumnHeading(1), "Size");
  EXPECT_EQ(View()->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Name");
  EXPECT_EQ(m_list.GetColumnWidth(0), 120);

  ASSERT_TRUE(m_list.SetItemCountEx(1'000'000));
  EXPECT_EQ(m_list.GetItemCount(), 1'000'000);
  // Scrolls half way down before painting. m_rows is worth checking only once the repaint and the
  // pump have let the view ask for its texts.
  m_list.EnsureVisible(500'000);
  View()->repaint();
  Pump();
  ASSERT_FALSE(m_list.m_rows.empty());
  EXPECT_LT(m_list.m_rows.size(), 200u);  // a screenful, not a million
  EXPECT_GE(*m_list.m_rows.rbegin(), 500'000);
  EXPECT_EQ(View()->model()->index(7, 1).data().toString().toStdString(), "size 7");
  EXPECT_EQ(m_list.GetItemText(999'999, 0), "item 999999");
  // Rows run from 0 to 999,999. OnGetDispInfo would answer "item 1000000" here, so the empty text
  // shows that the range is checked first.
  EXPECT_EQ(m_list.GetItemText(1'000'000, 0), "");
  EXPECT_EQ(m_list.InsertItem(0, "refused"), -1);  // owner data stores nothing
}

TEST_F(ListCtrlTest, SelectionIsReadAndSetByItemAndSurvivesAShorterCount) {
  m_list.SetItemCountEx(10);
  // The second argument holds the state bits wanted and the third the mask of bits to touch.
  m_list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
  m_list.SetItemState(5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SetItemState(8, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(m_list.GetSelectedCount(), 3u);
  // The search starts after the row given: -1 begins before row 0, 2 leads on to 5, and past 8
  // nothing is left, which gives -1.
  EXPECT_EQ(m_list.GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(m_list.GetNextItem(2, LVNI_SELECTED), 5);
  EXPECT_EQ(m_list.GetNextItem(8, LVNI_SELECTED), -1);
  EXPECT_EQ(m_list.GetNextItem(-1, LVNI_FOCUSED), 5);
  EXPECT_EQ(m_list.GetItemState(5, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(m_list.GetItemState(4, LVIS_SELECTED), 0u);
  EXPECT_GE(m_host.m_changes, 3);  // the parent heard of each change

  m_list.SetItemCountEx(6);  // the last rows go; the selection of the rows kept stays
  EXPECT_EQ(m_list.GetSelectedItems(), (std::vector<int>{2, 5}));
  // Row -1 stands for all rows: six of six become selected, and a zero state under the same mask
  // clears them again.
  m_list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(m_list.GetSelectedCount(), 6u);
  m_list.SetItemState(-1, 0, LVIS_SELECTED);
  EXPECT_EQ(m_list.GetSelectedCount(), 0u);
  EXPECT_EQ(m_list.GetNextItem(-1, LVNI_SELECTED), -1);
}

TEST_F(ListCtrlTest, ActivatingAnItemTellsTheParentWhich) {
  m_list.SetItemCountEx(4);
  // The view's signal is emitted by hand and must reach the parent as NM_DBLCLK with row 3.
  emit View()->activated(View()->model()->index(3, 0));
  EXPECT_EQ(m_host.m_activated, 3);
}

TEST_F(ListCtrlTest, DroppedFilesReachTheListWhenItAcceptsThem) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/a clip.mp4"), QUrl::fromLocalFile("/tmp/folder"),
                QUrl("https://example.org/not-local")});
  // Sends the events straight to the viewport and answers whether the enter was accepted. The drop
  // follows either way, so the first call also shows that a list which takes no files ignores the
  // drop itself.
  const auto drop = [&] {
    QWidget* target = View()->viewport();
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return enter.isAccepted();
  };
  EXPECT_FALSE(drop());
  EXPECT_TRUE(m_list.m_dropped.empty());
  m_list.DragAcceptFiles();
  EXPECT_TRUE(drop());
  // The order is kept, the space stays a space, and the web address is left out because it names
  // no local file.
  EXPECT_EQ(m_list.m_dropped, (std::vector<std::string>{"/tmp/a clip.mp4", "/tmp/folder"}));
}

TEST(ListCtrlStored, StoredItemsKeepTheirTextsByRowAndColumn) {
  CWnd window;
  ASSERT_TRUE(window.Create(nullptr, "host", WS_OVERLAPPED, CRect(0, 0, 400, 300), nullptr, 0));
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 300), &window, 7));
  EXPECT_EQ(window.GetDlgItem(7), &list);
  list.InsertColumn(0, "Stream");
  list.InsertColumn(1, "Codec");
  EXPECT_EQ(list.InsertItem(0, "video"), 0);
  EXPECT_EQ(list.InsertItem(0, "audio"), 0);      // before the first
  EXPECT_EQ(list.InsertItem(99, "subtitle"), 2);  // past the end: appended
  // "audio" went in ahead of "video", so row 1 is now "video". The rows are 0 to 2, which is why
  // row 3 is refused below.
  EXPECT_TRUE(list.SetItemText(1, 1, "h264"));
  EXPECT_FALSE(list.SetItemText(3, 0, "none"));
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(0, 0), "audio");
  EXPECT_EQ(list.GetItemText(1, 1), "h264");
  EXPECT_EQ(list.GetItemText(2, 1), "");
  // The same model pointer is asked again after the deletions, so the list has to keep one model
  // throughout.
  auto* model = static_cast<QTreeView*>(list.GetWidget())->model();
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->index(1, 1).data().toString().toStdString(), "h264");
  EXPECT_TRUE(list.DeleteItem(0));
  EXPECT_EQ(list.GetItemText(0, 0), "video");
  EXPECT_TRUE(list.DeleteAllItems());
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_FALSE(list.SetItemCountEx(5));  // only owner data has a count of its own
}

}  // namespace
