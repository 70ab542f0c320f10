/*
 * These panels set what happens to the finished files: the folder they go to, the tags they carry
 * and the program that receives them. Every change takes one path: the handler copies the data's
 * settings, alters its own members and passes the copy to SetSettings, so the other panels'
 * choices survive. OnShowObject works the other way, filling the controls from the data and
 * disabling them when there is none. Text set by the program can look like typing, so SetEdit and
 * m_showing keep it from being stored as the user's.
 */
#include "appframe2/OutputPanels.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "appframe2/DevicePanels.h"
#include "appframe2/PanelControls.h"
#include "mediadata2/PlonderData.h"
#include "mfc/FileDialog.h"
#include "win32/ShellFolders.h"
#include "winkit/FileUtils.h"

namespace {

// Entry i here names entry i of kSyncs, and both give the combo's row i. The checks below use a
// literal 3, so a new target must be added to both arrays and to those checks.
constexpr const char* kSyncNames[] = {"Keep them in the folder", "Add them to iTunes",
                                      "Add them to Windows Media Player"};
constexpr ESyncTarget kSyncs[] = {ESyncTarget::None, ESyncTarget::ITunes,
                                  ESyncTarget::WindowsMedia};

// Text that is already there is not set again: that would move the caret while the user types and
// raise a needless change notice.
void SetEdit(CEdit& edit, const std::string& text) {
  if (edit.GetWindowText() != text) edit.SetWindowText(text.c_str());
}

}  // namespace

CSaveDir2Panel::CSaveDir2Panel(bool musicFolder) : m_musicFolder(musicFolder) {
  MapCommand(IDC_BROWSE_FOLDER, [this] { Browse(); });
  MapCommand(IDC_OPEN_FOLDER, [this] { OpenFolder(); });
}

void CSaveDir2Panel::OnBuild() {
  m_folder.Create(WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, CRect(0, 0, 160, 24), this,
                  IDC_OUTPUT_FOLDER);
  m_browse.Create("Browse...", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, CRect(0, 0, 80, 24), this,
                  IDC_BROWSE_FOLDER);
  m_open.Create("Open", WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, CRect(0, 0, 60, 24), this,
                IDC_OPEN_FOLDER);
  AddRow("Folder:", m_folder);
  // A row layout, not a widget: the buttons stay the panel's own children.
  auto* row = new QHBoxLayout;
  row->addWidget(m_browse.GetWidget());
  row->addWidget(m_open.GetWidget());
  row->addStretch(1);
  Form()->addRow(QString(), row);
}

void CSaveDir2Panel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  std::string folder;
  if (data != nullptr) {
    folder = data->GetSettings().outputFolder;
    // An empty setting means that no folder was chosen. The default is only displayed, not stored,
    // so the setting stays empty until Browse fills it.
    if (folder.empty())
      folder = m_musicFolder ? UFileUtils::ShellFolder(CSIDL_MYMUSIC) : data->GetOutputFolder();
  }
  SetEdit(m_folder, folder);
  m_browse.EnableWindow(data != nullptr);
  m_open.EnableWindow(data != nullptr);
}

void CSaveDir2Panel::Browse() {
  CPlonderData* data = PlonderDataOf(GetObject());
  if (data == nullptr) return;
  // The picker starts at the folder on display, which may be the default. Leaving it by anything
  // but OK changes nothing.
  const std::string current = m_folder.GetWindowText();
  CFolderPickerDialog picker(current.c_str(), 0, this);
  picker.SetTitle("Output Folder");
  if (picker.DoModal() != IDOK) return;
  SPlonderSettings settings = data->GetSettings();
  settings.outputFolder = picker.GetFolderPath();
  // The folder box is not written here; it takes the new folder from the data in OnShowObject.
  data->SetSettings(settings);
}

void CSaveDir2Panel::OpenFolder() {
  const std::string folder = m_folder.GetWindowText();
  std::string error;
  // Uses the displayed text, so a default folder can be opened too. A folder that is not there yet
  // is an ordinary state before a conversion and gets an information message; only a failed
  // opening gets a warning.
  if (!UFileUtils::FolderExist(folder.c_str())) {
    MessageBox(("The folder \"" + folder + "\" does not exist yet.").c_str(), nullptr,
               MB_OK | MB_ICONINFORMATION);
  } else if (!UFileUtils::ShellOpen(folder, error)) {
    MessageBox(("Cannot open \"" + folder + "\": " + error).c_str(), nullptr,
               MB_OK | MB_ICONWARNING);
  }
}

// One handler serves all three boxes and runs at each change, so the tags are stored as they are
// typed.
CMusicOptionPanel::CMusicOptionPanel() {
  for (UINT id : {IDC_ARTIST, IDC_ALBUM, IDC_GENRE})
    MapNotify(id, EN_CHANGE, [this](void*) { Edited(); });
}

void CMusicOptionPanel::OnBuild() {
  const DWORD style = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  m_artist.Create(style, CRect(0, 0, 120, 24), this, IDC_ARTIST);
  m_album.Create(style, CRect(0, 0, 120, 24), this, IDC_ALBUM);
  m_genre.Create(style, CRect(0, 0, 120, 24), this, IDC_GENRE);
  AddRow("Artist:", m_artist);
  AddRow("Album:", m_album);
  AddRow("Genre:", m_genre);
}

void CMusicOptionPanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  // Setting the artist box raises EN_CHANGE while the album and genre boxes still hold the
  // previous text. Without this flag Edited would read all three and store the old album and genre
  // over the data's.
  m_showing = true;
  SetEdit(m_artist, data != nullptr ? data->GetSettings().artist : "");
  SetEdit(m_album, data != nullptr ? data->GetSettings().album : "");
  SetEdit(m_genre, data != nullptr ? data->GetSettings().genre : "");
  m_showing = false;
  for (CEdit* edit : {&m_artist, &m_album, &m_genre}) edit->EnableWindow(data != nullptr);
}

void CMusicOptionPanel::Edited() {
  CPlonderData* data = PlonderDataOf(GetObject());
  if (data == nullptr || m_showing) return;
  SPlonderSettings settings = data->GetSettings();
  settings.artist = m_artist.GetWindowText();
  settings.album = m_album.GetWindowText();
  settings.genre = m_genre.GetWindowText();
  data->SetSettings(settings);
}

CSyncOptionPanel::CSyncOptionPanel() {
  MapNotify(IDC_SYNC, CBN_SELCHANGE, [this](void*) {
    CPlonderData* data = PlonderDataOf(GetObject());
    const int at = m_sync.GetCurSel();
    if (data == nullptr || at < 0 || at >= 3) return;
    SPlonderSettings settings = data->GetSettings();
    settings.sync = kSyncs[at];
    data->SetSettings(settings);
  });
}

void CSyncOptionPanel::OnBuild() {
  m_sync.Create(WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(0, 0, 120, 24), this, IDC_SYNC);
  // The rows do not depend on the data, so they are added once here and OnShowObject only moves
  // the selection.
  for (const char* name : kSyncNames) m_sync.AddString(name);
  AddRow("When done:", m_sync);
}

void CSyncOptionPanel::OnShowObject(CPersistObject* object) {
  CPlonderData* data = PlonderDataOf(object);
  m_sync.EnableWindow(data != nullptr);
  // The combo keeps its last selection but is disabled, so it cannot be changed without data.
  if (data == nullptr) return;
  for (int i = 0; i < 3; ++i)
    if (kSyncs[i] == data->GetSettings().sync) m_sync.SetCurSel(i);
}
