/*
 * Shows a conversion list as a four-column table and turns picking, dropping, pasting, deleting
 * and undoing into changes of that list. The rows hold no text of their own: the control listens
 * to the list, Reload matches the row count to it, and OnGetDispInfo fills a cell from the item at
 * its row. New files from pickers, drops and the clipboard end in AddFileItems, which filters them
 * and selects the added rows. Editing commands call RememberForUndo before they touch the list;
 * Undo and Redo swap whole snapshots. The list is not owned and can be null, be replaced or die
 * first.
 */
#include "mediadata2/MediaConversionListControl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <set>

#include "mediadata2/MediaText.h"
#include "mfc/Dialog.h"
#include "mfc/FileDialog.h"
#include "uikit/PanelMessages.h"
#include "uikit/TextDialog.h"
#include "win32/ShellFolders.h"
#include "winkit/FileUtils.h"

namespace fs = std::filesystem;

namespace {

// RememberForUndo drops the oldest snapshot beyond this many, so after the 51st change the first
// one can no longer be undone.
constexpr std::size_t kUndoSteps = 50;

const char* const kVideoExtensions[] = {".3g2", ".3gp",  ".asf",  ".avi", ".divx", ".dv",   ".f4v",
                                        ".flv", ".m2t",  ".m2ts", ".m4v", ".mkv",  ".mod",  ".mov",
                                        ".mp4", ".mpeg", ".mpg",  ".mts", ".mxf",  ".ogv",  ".ps",
                                        ".qt",  ".rm",   ".rmvb", ".ts",  ".vob",  ".webm", ".wmv"};
const char* const kAudioExtensions[] = {".aac",  ".ac3", ".aif",  ".aiff", ".amr", ".ape",
                                        ".flac", ".m4a", ".m4b",  ".mka",  ".mp2", ".mp3",
                                        ".oga",  ".ogg", ".opus", ".ra",   ".wav", ".wma"};

// "Media Files|*.3g2;...|All Files (*.*)|*.*||": the picker offers what a folder gives.
std::string OpenFilter(const std::vector<std::string>& extensions) {
  std::string patterns;
  for (const std::string& extension : extensions)
    patterns += (patterns.empty() ? "*" : ";*") + extension;
  return "Media Files|" + patterns + "|All Files (*.*)|*.*||";
}

// Each value is an index into the image list, so the order has to be that of the Add calls in
// SetupImageList: video, check, error, stop. A value put in between without its icon there would
// shift the icons after it.
enum EImage { kImageVideo, kImageDone, kImageFailed, kImageStopped, kImageCount };

// The columns' widths in a list wide enough for them (pixels).
constexpr int kColumnWidths[] = {280, 70, 220, 320};

}  // namespace

CMediaConversionListControl::CMediaConversionListControl(bool acceptDrops, bool undoable,
                                                         bool audioOnly)
    : m_acceptDrops(acceptDrops), m_undoable(undoable), m_audioOnly(audioOnly) {}

// The list can outlive the control, so the control takes itself off; otherwise the list would send
// messages to a destroyed object. When the list died first, ListenToMessage has already set m_list
// to null.
CMediaConversionListControl::~CMediaConversionListControl() {
  if (m_list != nullptr) m_list->RemoveListener(this);
}

void CMediaConversionListControl::OnAttached() {
  CListCtrl::OnAttached();
  // Columns that are there already are kept, so attaching again does not double them.
  if (GetColumnCount() == 0) {
    InsertColumn(kColumnFile, "File", LVCFMT_LEFT, kColumnWidths[kColumnFile]);
    InsertColumn(kColumnDuration, "Duration", LVCFMT_RIGHT, kColumnWidths[kColumnDuration]);
    InsertColumn(kColumnOutput, "Output", LVCFMT_LEFT, kColumnWidths[kColumnOutput]);
    InsertColumn(kColumnStatus, "Status", LVCFMT_LEFT, kColumnWidths[kColumnStatus]);
  }
  DragAcceptFiles(m_acceptDrops ? TRUE : FALSE);
  // A list set before the window existed was passed over by Reload, so its rows are brought in
  // here.
  Reload();
}

void CMediaConversionListControl::OnSize(UINT type, int cx, int cy) {
  CListCtrl::OnSize(type, cx, cy);
  int total = 0;
  for (int width : kColumnWidths) total += width;
  // Room for the vertical scroll bar and the border.
  const int room = cx - 24;
  // Before OnAttached has inserted the columns there is nothing to size, and a control no wider
  // than the margin keeps its widths.
  if (room <= 0 || room >= total || GetColumnCount() != kColumnCount) return;
  // Widths are scaled from kColumnWidths, not from the present ones, so rounding does not add up
  // over many resizes. The total is 890: at cx 469 the room is 445, half of that, and the columns
  // get 140, 35, 110 and 160.
  for (int column = 0; column < kColumnCount; ++column)
    SetColumnWidth(column, kColumnWidths[column] * room / total);
}

// m_images owns the image list while SetImageList gets a bare pointer, so the member has to stay
// alive as long as rows are drawn with it.
void CMediaConversionListControl::SetupImageList() {
  m_images = std::make_unique<CImageList>();
  m_images->Create(16, 16);
  m_images->Add(AfxLoadStockIcon(EStockIcon::Video));
  m_images->Add(AfxLoadStockIcon(EStockIcon::Check));
  m_images->Add(AfxLoadStockIcon(EStockIcon::Error));
  m_images->Add(AfxLoadStockIcon(EStockIcon::Stop));
  SetImageList(m_images.get());
}

// Leaves the old list before joining the new one, so messages come from one list at a time. Null
// is allowed and gives an empty table.
void CMediaConversionListControl::SetConversionList(CConversionList* list) {
  if (m_list == list) return;
  if (m_list != nullptr) m_list->RemoveListener(this);
  m_list = list;
  if (m_list != nullptr) m_list->AddListener(this);
  // The snapshots hold items of the old list; undoing with them would put those items into the new
  // one.
  m_undo.clear();
  m_redo.clear();
  Reload();
}

void CMediaConversionListControl::Reload() {
  if (GetSafeHwnd() == nullptr) return;
  const int count = m_list != nullptr ? m_list->GetCount() : 0;
  // Equal counts do not mean equal items: after 3 items are replaced by 3 others the count stays,
  // and only a redraw shows the new ones.
  if (count != GetItemCount()) {
    SetItemCountEx(count);
  } else if (count > 0) {
    RedrawItems(0, count - 1);
  }
}

bool CMediaConversionListControl::ListenToMessage(LONG code, void* p, void* q) {
  if (code == kConversionListChangedMessage) {
    Reload();
    OnSelectionChanged();  // the rows under the selection may be other items now
    return true;
  }
  if (code == kConversionItemChangedMessage) {
    // IndexOf turns the item into its row; for an item that is not in the list the row is -1 and
    // nothing is drawn.
    const int row = m_list != nullptr ? m_list->IndexOf(static_cast<CMediaConversionData*>(p)) : -1;
    if (row >= 0 && GetSafeHwnd() != nullptr) RedrawItems(row, row);
    return true;
  }
  // The dying list is forgotten first, so the Reload below counts 0 rows instead of asking an
  // object that is being destroyed. Unlike the two cases above, this message also goes to
  // CListener.
  if (code == kBroadcasterDying && p == m_list) {
    m_list = nullptr;
    CListener::ListenToMessage(code, p, q);
    Reload();
    return true;
  }
  return CListener::ListenToMessage(code, p, q);
}

// Fills in one cell at a time, on request, so nothing is cached here and a redraw is enough to
// show a change. A null item leaves the cell as it was handed in.
void CMediaConversionListControl::OnGetDispInfo(SListDispInfo* info) {
  CMediaConversionData* item = m_list != nullptr ? m_list->GetAt(info->item) : nullptr;
  if (item == nullptr) return;
  switch (info->subItem) {
    case kColumnFile:
      info->text = item->GetInput()->GetName();
      // States other than these three, Waiting and Converting among them, keep the video icon.
      info->image = item->GetState() == EConversionState::Completed ? kImageDone
                    : item->GetState() == EConversionState::Failed  ? kImageFailed
                    : item->GetState() == EConversionState::Stopped ? kImageStopped
                                                                    : kImageVideo;
      break;
    case kColumnDuration: {
      const SMediaDescription* d = item->GetInput()->Describe();
      info->text = d != nullptr ? DurationText(d->duration) : "";
      break;
    }
    case kColumnOutput:
      info->text = item->GetOutput().empty() ? "" : fs::path(item->GetOutput()).filename().string();
      break;
    case kColumnStatus:
      info->text = item->GetStatusText(true);
      // Only a running conversion sets progress; in other states the field keeps the value it came
      // with.
      if (item->GetState() == EConversionState::Converting) info->progress = item->GetPercent();
      break;
    default:
      break;
  }
}

// The tip gives what the cell shortens: the full path where the cell has a bare name, and the
// warning on a line below the status. The duration column repeats its cell text.
std::string CMediaConversionListControl::OnGetInfoTip(int row, int subItem) {
  CMediaConversionData* item = m_list != nullptr ? m_list->GetAt(row) : nullptr;
  if (item == nullptr) return {};
  if (subItem == kColumnFile) return item->GetInput()->GetPath();
  if (subItem == kColumnOutput) return item->GetOutput();
  if (subItem == kColumnStatus)
    return item->GetStatusText() + (item->GetWarning().empty() ? "" : "\n" + item->GetWarning());
  return GetItemText(row, subItem);
}

void CMediaConversionListControl::OnSelectionChanged() {
  // The pointer travels as void*, so the cast fixes which base's address is sent; in a class with
  // several bases a plain this can be a different address.
  BroadcastMessage(kSelectionChangedMessage, static_cast<CBroadcaster*>(this), nullptr);
  CListCtrl::OnSelectionChanged();
}

void CMediaConversionListControl::OnItemActivate(int) { RunPropertiesDialog(); }

// True means the key was used up here. Delete with nothing selected returns false, like other
// keys.
bool CMediaConversionListControl::OnKeyDown(UINT virtualKey) {
  if (virtualKey != VK_DELETE || GetSelectedCount() == 0) return false;
  RemoveSelected();
  return true;
}

void CMediaConversionListControl::OnDropFiles(const std::vector<std::string>& paths) {
  if (m_acceptDrops) AddPaths(paths);
}

// Pickers open in the folder last used, or the one given to SetLastFolder; before either, in the
// user's music or video folder.
std::string CMediaConversionListControl::StartFolder() const {
  if (!m_lastFolder.empty()) return m_lastFolder;
  return UFileUtils::ShellFolder(m_audioOnly ? CSIDL_MYMUSIC : CSIDL_MYVIDEO);
}

void CMediaConversionListControl::SetLastFolder(const std::string& folder) {
  m_lastFolder = folder;
}

// One list serves the picker's filter and the folder search, so both agree on what counts as
// media. Audio is included in both modes, video only when m_audioOnly is false.
std::vector<std::string> CMediaConversionListControl::MediaExtensions() const {
  std::vector<std::string> extensions(std::begin(kAudioExtensions), std::end(kAudioExtensions));
  if (!m_audioOnly)
    extensions.insert(extensions.end(), std::begin(kVideoExtensions), std::end(kVideoExtensions));
  return extensions;
}

// Has to run before the change, as it records the list as it stands. A snapshot copies the shared
// pointers, not the items, so undoing brings back which items were listed and in what order, but
// not an item's earlier state.
void CMediaConversionListControl::RememberForUndo() {
  if (!m_undoable || m_list == nullptr) return;
  m_undo.push_back(m_list->GetItems());
  if (m_undo.size() > kUndoSteps) m_undo.erase(m_undo.begin());
  // The steps undone so far lead on from a list that the coming change replaces, so they no longer
  // fit.
  m_redo.clear();
}

// Appends the files that exist and are not listed yet, selects them and returns their number. A
// result of 0 leaves the list, the selection and the undo steps alone. Either way m_addNote tells
// the outcome, such as "2 files added; 1 file is in the list already".
int CMediaConversionListControl::AddFileItems(const std::vector<std::string>& files) {
  if (m_list == nullptr) return 0;
  std::vector<std::string> fresh;
  std::set<std::string> seen;
  int held = 0, missing = 0;
  std::error_code ec;
  for (const std::string& file : files) {
    // A name given twice in one call is looked at once and is not counted in the note.
    if (!seen.insert(file).second) continue;
    if (m_list->Holds(file)) {
      ++held;
    } else if (!fs::exists(file, ec)) {
      ++missing;
    } else {
      fresh.push_back(file);
    }
  }
  // What was not added is said, never dropped in silence.
  auto count = [](int n) { return n == 1 ? std::string("1 file") : std::to_string(n) + " files"; };
  // The note is empty only when there was nothing to look at. With no fresh file and one already
  // held it reads "0 files added; 1 file is in the list already".
  m_addNote = fresh.empty() && held + missing == 0 ? "" : count(int(fresh.size())) + " added";
  if (held > 0)
    m_addNote += "; " + count(held) + (held == 1 ? " is" : " are") + " in the list already";
  if (missing > 0) m_addNote += "; " + count(missing) + " cannot be found";
  // Returning before RememberForUndo keeps a fruitless add from recording a step that changes
  // nothing and from clearing the redo steps.
  if (fresh.empty()) return 0;
  RememberForUndo();
  // Taken before SetItems, because new items go behind the old ones: with 4 rows and 2 fresh
  // files, rows 4 and 5 are selected and row 4 gets the focus.
  const int first = m_list->GetCount();
  CConversionItems items = m_list->GetItems();
  for (const std::string& file : fresh)
    items.push_back(std::make_shared<CMediaConversionData>(file));
  m_list->SetItems(std::move(items));
  SetItemState(-1, 0, LVIS_SELECTED);
  for (int row = first; row < m_list->GetCount(); ++row)
    SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
  SetItemState(first, LVIS_FOCUSED, LVIS_FOCUSED);
  EnsureVisible(first);
  return static_cast<int>(fresh.size());
}

int CMediaConversionListControl::AddPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const std::string& path : paths) {
    // A folder is searched for the media extensions, while a file named directly is taken whatever
    // its extension. The error code overloads report a failed lookup as false instead of throwing.
    if (fs::is_directory(path, ec)) {
      for (std::string& file : UFileUtils::FindFiles(path, MediaExtensions()))
        files.push_back(file);
    } else if (fs::exists(path, ec)) {
      files.push_back(path);
    }
  }
  return AddFileItems(files);
}

void CMediaConversionListControl::AddFiles() {
  const std::string filter = OpenFilter(MediaExtensions());
  CFileDialog picker(TRUE, nullptr, nullptr,
                     OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, filter.c_str(),
                     this);
  picker.SetTitle("Add Files");
  picker.SetInitialFolder(StartFolder().c_str());
  if (picker.DoModal() != IDOK) return;
  // Set only after OK, so a cancelled dialog does not move the start folder.
  m_lastFolder = fs::path(picker.GetPathName()).parent_path().string();
  AddFileItems(picker.GetPathNames());
}

void CMediaConversionListControl::AddFolder() {
  CFolderPickerDialog picker(StartFolder().c_str(), 0, this);
  picker.SetTitle("Add Folder");
  if (picker.DoModal() != IDOK) return;
  // Remembered even when the folder turns out to hold no media, so the next picker opens there
  // again.
  m_lastFolder = picker.GetFolderPath();
  const std::vector<std::string> files = UFileUtils::FindFiles(m_lastFolder, MediaExtensions());
  if (files.empty()) {
    MessageBox(("\"" + m_lastFolder + "\" holds no media files.").c_str(), nullptr,
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  AddFileItems(files);
}

void CMediaConversionListControl::AddDvd() {
  MessageBox("This list takes no DVDs.", nullptr, MB_OK | MB_ICONINFORMATION);
}

void CMediaConversionListControl::RemoveSelected() {
  if (m_list == nullptr || GetSelectedCount() == 0) return;
  RememberForUndo();
  // The rows are copied before the selection is cleared, since they are read from that selection.
  const std::vector<int> rows = GetSelectedItems();
  SetItemState(-1, 0, LVIS_SELECTED);
  m_list->RemoveAt(rows);
  // The row after the removed ones takes the selection, as a person expects to go on.
  if (!rows.empty() && m_list->GetCount() > 0) {
    // Removing rows 2 and 3 of 5 leaves 3 items, and row 2 is then the former row 4. Removing the
    // last of 5 leaves 4, and the limit picks row 3 instead of a row past the end.
    const int next = std::min(rows.front(), m_list->GetCount() - 1);
    SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
}

// Takes out Completed items only; failed and stopped ones stay. When there are none it returns
// before an undo step is recorded.
void CMediaConversionListControl::RemoveConverted() {
  if (m_list == nullptr) return;
  std::vector<int> rows;
  for (int i = 0; i < m_list->GetCount(); ++i)
    if (m_list->GetAt(i)->GetState() == EConversionState::Completed) rows.push_back(i);
  if (rows.empty()) return;
  RememberForUndo();
  SetItemState(-1, 0, LVIS_SELECTED);
  m_list->RemoveAt(rows);
}

void CMediaConversionListControl::ClearList() {
  if (m_list == nullptr || m_list->GetCount() == 0) return;
  RememberForUndo();
  SetItemState(-1, 0, LVIS_SELECTED);
  m_list->RemoveAll();
}

// The present items go to m_redo and the last snapshot takes their place. RememberForUndo cannot
// be used for this, as it would clear m_redo.
void CMediaConversionListControl::Undo() {
  if (!CanUndo() || m_list == nullptr) return;
  m_redo.push_back(m_list->GetItems());
  CConversionItems items = std::move(m_undo.back());
  m_undo.pop_back();
  // Selection goes by row number, and the same row can stand for another item after the swap.
  SetItemState(-1, 0, LVIS_SELECTED);
  m_list->SetItems(std::move(items));
}

// The mirror of Undo. It needs no kUndoSteps check: the two methods only move steps from one stack
// to the other, so their sum does not grow.
void CMediaConversionListControl::Redo() {
  if (!CanRedo() || m_list == nullptr) return;
  m_undo.push_back(m_list->GetItems());
  CConversionItems items = std::move(m_redo.back());
  m_redo.pop_back();
  SetItemState(-1, 0, LVIS_SELECTED);
  m_list->SetItems(std::move(items));
}

// Offers the selected files in two forms: URLs, for programs that paste files, and one path a
// line, for text fields. With nothing selected the clipboard keeps what it had.
void CMediaConversionListControl::Copy() {
  const std::vector<CMediaConversionData*> items = GetSelectedFiles();
  if (items.empty()) return;
  QList<QUrl> urls;
  QString text;
  for (CMediaConversionData* item : items) {
    const QString path = QString::fromStdString(item->GetInput()->GetPath());
    urls << QUrl::fromLocalFile(path);
    text += path + "\n";
  }
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  mime->setText(text);
  // The clipboard takes ownership of mime, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(mime);
}

// The copy comes first because RemoveSelected takes away the selection that Copy reads.
void CMediaConversionListControl::Cut() {
  Copy();
  RemoveSelected();
}

// Looks only at the kinds of data on offer; Paste can still find no local path in them and add
// nothing.
bool CMediaConversionListControl::CanPaste() const {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime != nullptr && (mime->hasUrls() || mime->hasText());
}

void CMediaConversionListControl::Paste() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (mime == nullptr) return;
  std::vector<std::string> paths;
  // URLs win over text: Copy puts the same files there in both forms, and one of them is enough.
  if (mime->hasUrls()) {
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  } else if (mime->hasText()) {
    // A file name a line, as a file manager or a terminal copies them.
    for (const QString& line : mime->text().split('\n', Qt::SkipEmptyParts)) {
      // Trimming also takes off the carriage return of a text with Windows line ends. Lines that
      // do not start with a slash are passed over, so ordinary text is not taken for file names.
      const QString path = line.trimmed();
      if (path.startsWith('/')) paths.push_back(path.toStdString());
    }
  }
  AddPaths(paths);
}

void CMediaConversionListControl::SelectAll() {
  if (GetItemCount() > 0) SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
}

// With several rows selected this is the first of them; callers test for null.
CMediaConversionData* CMediaConversionListControl::GetSelectedFile() const {
  const int row = GetNextItem(-1, LVNI_SELECTED);
  return m_list != nullptr ? m_list->GetAt(row) : nullptr;
}

std::vector<CMediaConversionData*> CMediaConversionListControl::GetSelectedFiles() const {
  std::vector<CMediaConversionData*> items;
  if (m_list == nullptr) return items;
  for (int row : GetSelectedItems())
    if (CMediaConversionData* item = m_list->GetAt(row)) items.push_back(item);
  return items;
}

// Answers only for exactly one selected row, as GetSelectedFile alone would give the first of
// many.
CPersistObject* CMediaConversionListControl::GetDisplayedObject() const {
  return GetSelectedCount() == 1 ? GetSelectedFile() : nullptr;
}

// When the item is not in the list, the selection is still cleared and nothing takes its place.
void CMediaConversionListControl::SelectItem(const CMediaConversionData* item) {
  const int row = m_list != nullptr ? m_list->IndexOf(item) : -1;
  SetItemState(-1, 0, LVIS_SELECTED);
  if (row >= 0) {
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EnsureVisible(row);
  }
}

// Like the other text getters below, this writes to text only when it returns true.
bool CMediaConversionListControl::GetFileName(std::string& text) const {
  CMediaConversionData* item = GetSelectedFile();
  if (item == nullptr) return false;
  text = item->GetInput()->GetName();
  return true;
}

bool CMediaConversionListControl::GetFileTypeText(std::string& text) const {
  CMediaConversionData* item = GetSelectedFile();
  const SMediaDescription* d = item != nullptr ? item->GetInput()->Describe() : nullptr;
  if (d == nullptr) return false;
  text = "Type: " + FormatText(*d);
  return true;
}

namespace {
// Gives "Video Track: 1 of 2" for a file with two video streams and "Video Track: none" for one
// without. The 1 is fixed; only the number behind it is counted.
bool TrackText(CMediaConversionData* item, SStreamDescription::EKind kind, const char* name,
               std::string& text) {
  const SMediaDescription* d = item != nullptr ? item->GetInput()->Describe() : nullptr;
  if (d == nullptr) return false;
  const int count = d->Count(kind);
  text = std::string(name) + (count == 0 ? ": none" : ": 1 of " + std::to_string(count));
  return true;
}
}  // namespace

bool CMediaConversionListControl::GetVideoTrackText(std::string& text) const {
  return TrackText(GetSelectedFile(), SStreamDescription::EKind::Video, "Video Track", text);
}

bool CMediaConversionListControl::GetAudioTrackText(std::string& text) const {
  return TrackText(GetSelectedFile(), SStreamDescription::EKind::Audio, "Audio Track", text);
}

void CMediaConversionListControl::ShellOpen() {
  CMediaConversionData* item = GetSelectedFile();
  if (item == nullptr) return;
  std::string error;
  if (!UFileUtils::ShellOpen(item->GetInput()->GetPath(), error))
    MessageBox(("Cannot play \"" + item->GetInput()->GetName() + "\": " + error).c_str(), nullptr,
               MB_OK | MB_ICONWARNING);
}

// Joins the file's description, or the reason there is none, with the conversion's status, output
// and warning, each left out when there is nothing to tell.
void CMediaConversionListControl::RunPropertiesDialog() {
  CMediaConversionData* item = GetSelectedFile();
  if (item == nullptr) return;
  CMediaFileData* input = item->GetInput();
  input->Forget();  // the file may have changed since it was added
  // Has to come after Forget, so that the description is made anew and not the one held before.
  const SMediaDescription* d = input->Describe();
  std::string text = d != nullptr ? DescriptionText(*d)
                                  : "File: " + input->GetPath() + "\n\nThis file cannot be " +
                                        "converted: " + input->GetProblem() + ".\n";
  if (item->GetState() != EConversionState::Waiting)
    text += "\nConversion: " + item->GetStatusText() + "\n";
  if (!item->GetOutput().empty()) text += "Output: " + item->GetOutput() + "\n";
  if (!item->GetWarning().empty()) text += "Note: " + item->GetWarning() + "\n";
  RunTextDialog(this, ("Properties - " + input->GetName()).c_str(), text);
  RedrawItems(m_list->IndexOf(item), m_list->IndexOf(item));
}
