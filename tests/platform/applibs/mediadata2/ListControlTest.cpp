// The conversion list control: rows from the items, its selection message, and the changes a
// person makes (add, drop, remove, undo, clipboard, DVDs).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <functional>

#include "dvdkit/DvdMediaConversionListControl.h"
#include "mfc/Dialog.h"
#include "mfc/Resources.h"
#include "platform/mfc/GuiTest.h"
#include "support/TempFolder.h"
#include "uikit/PanelMessages.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kPanel = 31000;
constexpr UINT kList = 1000;
// LVS_OWNERDATA makes the list virtual: it keeps no row text of its own and asks for it when a row
// is shown or read, which is why the tests can change an item and read the row again at once.
constexpr SDialogControlResource kControls[] = {
    {EControlKind::ListView, kList, "",
     WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 300, 150}};
constexpr SDialogResource kDialogs[] = {
    {kPanel, "List", DS_SETFONT, "MS Shell Dlg", 8, 0, 0, 300, 150, kControls}};
constexpr SResourceSet kResources{.dialogs = kDialogs};

class CSelections : public CListener {
 public:
  // Counts the selection message and then hands it to the base class, so listening here does not
  // cut off the base's own handling.
  bool ListenToMessage(LONG code, void* p, void* q) override {
    if (code == kSelectionChangedMessage) ++count;
    return CListener::ListenToMessage(code, p, q);
  }
  int count = 0;
};

// The list member becomes a live control when DDX_Control binds it to the dialog's kList window
// during the data exchange, so it can be used only after Create has succeeded.
class CHost : public CDialog {
 public:
  CHost() : CDialog(kPanel) {}
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, list); }
  CDvdMediaConversionListControl list{true, true, false};
};

class ListControl : public testing::Test {
 protected:
  // The resources go in before Create, which finds the dialog by its number. The listener is added
  // last, so whatever SetConversionList sends while the list is being set up is not counted.
  void SetUp() override {
    ASSERT_TRUE(temp.Made());
    AfxAddResources(&kResources);
    ASSERT_TRUE(host.Create(kPanel));
    host.list.SetConversionList(&items);
    host.list.AddListener(&selections);
  }
  // The listener leaves before the window goes and before the members are destroyed. As the last
  // member, selections is destroyed first, so the list would otherwise still point to it.
  void TearDown() override {
    host.list.RemoveListener(&selections);
    host.DestroyWindow();
  }
  // Writes a real file of one byte: it exists and has a media name, but its content is no media.
  std::string File(const std::string& name) { return temp.Write(name, "x"); }
  // Reads the names back through the control's first column and not from the items, so a row that
  // lags behind its item shows up as a failure.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < host.list.GetItemCount(); ++i) names.push_back(host.list.GetItemText(i, 0));
    return names;
  }

  // Members are destroyed in reverse order: the items outlive the host whose list points to them,
  // and the folder outlives them all.
  CTempFolder temp{"list-control"};
  CConversionList items;
  CHost host;
  CSelections selections;
};

TEST_F(ListControl, RowsFollowTheItemsAndTheSelectionIsBroadcast) {
  EXPECT_EQ(host.list.GetColumnHeading(0), "File");
  EXPECT_EQ(host.list.GetColumnHeading(3), "Status");
  CMediaConversionData* a = items.Add(File("a.mp4"));
  items.Add(File("b.mkv"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4", "b.mkv"}));

  // The row names the file: its reason shows the input as "it" and other files by name; the tip
  // (as Properties) keeps the whole text.
  const std::string input = a->GetInput()->GetPath();
  const struct {
    std::string reason;
    const char* shown;
  } reasons[] = {
      {"Cannot open \"" + input + "\": it is no media file",
       "Failed: Cannot open it: it is no media file"},
      {"\"" + input + "\" has no video, and the output format needs a video track",
       "Failed: It has no video, and the output format needs a video track"},
      {"Cannot write \"/out/deep/a.m4v\": no space left on the output device",
       "Failed: Cannot write \"a.m4v\": no space left on the output device"},
      {"The output file \"/x/a.mp4\" is an input of this conversion list",
       "Failed: The output file \"a.mp4\" is an input of this conversion list"},
      {"out of memory", "Failed: out of memory"},
      {"a \"quoted\" word", "Failed: a \"quoted\" word"},
  };
  // The same item fails with one reason after another. Column 3 must follow each time in its
  // shortened form, while GetStatusText keeps the full reason. Only quoted paths are shortened, so
  // the quoted word in the last case stays as it is.
  for (const auto& r : reasons) {
    a->SetFailed(r.reason);
    EXPECT_EQ(host.list.GetItemText(0, 3), r.shown);
    EXPECT_EQ(a->GetStatusText(), "Failed: " + r.reason);
  }

  EXPECT_EQ(host.list.GetDisplayedObject(), nullptr);
  // Adding the items may already have sent messages, so the count is compared with its value just
  // before the selection. One change may send more than one message, hence "greater than" and no
  // exact number.
  const int before = selections.count;
  host.list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_GT(selections.count, before);
  ASSERT_NE(host.list.GetDisplayedObject(), nullptr);
  EXPECT_TRUE(host.list.GetDisplayedObject()->IsKindOf(MakeClassId("mcdt")));
  std::string text;
  EXPECT_TRUE(host.list.GetFileName(text));
  EXPECT_EQ(text, "b.mkv");
  EXPECT_FALSE(host.list.GetFileTypeText(text)) << "a file that is no media has no type";
  host.list.SelectAll();
  EXPECT_EQ(host.list.GetSelectedCount(), 2u);
  EXPECT_EQ(host.list.GetDisplayedObject(), nullptr) << "two items are not shown on their own";
}

// Each state shows its own icon, and a row that wrote no file names none: the name it was to
// have may be another run's file by now.
TEST_F(ListControl, EachStateHasItsIconAndOnlyAWrittenFileIsNamed) {
  host.list.SetupImageList();
  CMediaConversionData* item = items.Add(File("a.mp4"));
  auto* view = qobject_cast<QAbstractItemView*>(host.list.GetWidget());
  ASSERT_NE(view, nullptr);
  // Asks the Qt model behind the list for the decoration of row 0. Copies of a QIcon share one
  // cache key, so equal keys mean that the row shows that very stock icon.
  auto icon = [view] {
    return qvariant_cast<QIcon>(view->model()->data(view->model()->index(0, 0), Qt::DecorationRole))
        .cacheKey();
  };
  auto stock = [](EStockIcon kind) {
    return static_cast<QIcon*>(AfxLoadStockIcon(kind))->cacheKey();
  };
  // The steps run in this order on one item, so each also tests the move from the state before it.
  // Started puts a name in the output column, and the stop or failure that follows must take it
  // away again.
  const struct {
    std::function<void()> make;
    EStockIcon icon;
    const char* output;
  } states[] = {
      {[&] { item->SetWaiting(); }, EStockIcon::Video, ""},
      {[&] { item->SetStarted("/out/a.m4v"); }, EStockIcon::Video, "a.m4v"},
      {[&] { item->SetStopped(); }, EStockIcon::Stop, ""},
      {[&] { item->SetStarted("/out/a.m4v"); }, EStockIcon::Video, "a.m4v"},
      {[&] { item->SetFailed("no space left"); }, EStockIcon::Error, ""},
      {[&] { item->SetCompleted("/out/a (1).m4v", ""); }, EStockIcon::Check, "a (1).m4v"},
  };
  for (const auto& state : states) {
    state.make();
    EXPECT_EQ(icon(), stock(state.icon)) << item->GetStatusText();
    EXPECT_EQ(host.list.GetItemText(0, CMediaConversionListControl::kColumnOutput), state.output)
        << item->GetStatusText();
  }
}

TEST_F(ListControl, DropsAddFilesAndTheMediaInFoldersOnceAndEveryChangeUndoes) {
  const std::string a = File("a.mp4");
  File("folder/b.mov");
  File("folder/deeper/c.MKV");
  File("folder/notes.txt");
  File("folder/.hidden.mp4");
  // The file counts once although it is given twice, the folder gives b.mov and the deeper c.MKV,
  // and the missing path gives nothing: 1 + 2 = 3. The text file and the hidden file are passed
  // over, and the ending's case does not matter.
  EXPECT_EQ(host.list.AddPaths({a, temp.File("folder"), a, temp.File("missing.mp4")}), 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4", "b.mov", "c.MKV"}));
  EXPECT_EQ(host.list.GetSelectedCount(), 3u) << "what was added is selected";
  EXPECT_EQ(host.list.AddPaths({a}), 0) << "held already";

  // Index -1 means every row. The three added rows are still selected, so without this
  // RemoveSelected would take them all and not just row 1.
  host.list.SetItemState(-1, 0, LVIS_SELECTED);
  host.list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  host.list.RemoveSelected();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4", "c.MKV"}));
  // The item is marked as completed by hand, with no conversion run, so RemoveConverted has one
  // item to take: a.mp4, now at index 0.
  items.GetAt(0)->SetCompleted(temp.File("out/a.mp4"), "");
  host.list.RemoveConverted();
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.MKV"}));
  host.list.ClearList();
  EXPECT_EQ(host.list.GetItemCount(), 0);

  // Four steps can be undone: the add, the removal of b.mov, the removal of a.mp4 and the
  // clearing. Three undos bring back all three rows. The redo takes b.mov out again, and the last
  // two undos reverse that and then the add. CanUndo is false after that, so the AddPaths call
  // that added nothing left no step.
  host.list.Undo();
  EXPECT_EQ(Names(), (std::vector<std::string>{"c.MKV"}));
  host.list.Undo();
  host.list.Undo();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4", "b.mov", "c.MKV"}));
  EXPECT_EQ(items.GetAt(0)->GetState(), EConversionState::Completed) << "the same items come back";
  host.list.Redo();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.mp4", "c.MKV"}));
  host.list.Undo();
  host.list.Undo();
  EXPECT_EQ(host.list.GetItemCount(), 0);
  EXPECT_FALSE(host.list.CanUndo());
}

TEST_F(ListControl, ItemsCopyAsFilesAndFilesPasteAsItems) {
  host.list.AddPaths({File("a.mp4"), File("b.mp4")});
  host.list.SetItemState(-1, 0, LVIS_SELECTED);
  host.list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  host.list.Cut();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp4"}));
  // Cut puts the item on the clipboard as a file URL, so the path of the input must come back from
  // it unchanged.
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  ASSERT_EQ(mime->urls().size(), 1);
  EXPECT_EQ(mime->urls()[0].toLocalFile().toStdString(), temp.File("a.mp4"));
  // The pasted item goes to the end and not back to its old row, so a.mp4 now follows b.mp4.
  host.list.Paste();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp4", "a.mp4"}));
  // A file manager's or a terminal's names, a line each.
  QGuiApplication::clipboard()->setText(
      QString::fromStdString(File("c.mp4") + "\n  " + File("d.mp4") + "\nnot a path\n"));
  // The text is split into lines, the spaces before the second path are dropped, and the line that
  // names no file is skipped without stopping the paste.
  host.list.Paste();
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.mp4", "a.mp4", "c.mp4", "d.mp4"}));
}

TEST_F(ListControl, ADvdGivesItsTitlesInOrderWithoutItsMenus) {
  for (const char* name : {"VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_02_1.VOB", "VTS_01_2.VOB",
                           "vts_01_1.vob", "VTS_01_1.IFO"})
    File(std::string("disc/VIDEO_TS/") + name);
  // VIDEO_TS.VOB and the part numbered 0 are menus, and the IFO file holds no video, so three
  // files remain. They are ordered by title and then by part, whatever their case: a plain byte
  // order would put vts_01_1.vob last.
  const std::vector<std::string> titles =
      CDvdMediaConversionListControl::FindDvdTitles(temp.File("disc"));
  std::vector<std::string> names;
  for (const std::string& t : titles) names.push_back(fs::path(t).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"vts_01_1.vob", "VTS_01_2.VOB", "VTS_02_1.VOB"}));
  // The disc's folder and its VIDEO_TS folder give the same list. The folder above the disc gives
  // none, as the search does not go down to look for discs.
  EXPECT_EQ(CDvdMediaConversionListControl::FindDvdTitles(temp.File("disc/VIDEO_TS")), titles);
  EXPECT_TRUE(CDvdMediaConversionListControl::FindDvdTitles(temp.Path().string()).empty());
}

}  // namespace
