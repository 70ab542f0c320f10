/*
 * Runs Qt's file and folder choosers behind the MFC dialog classes. The constructors and setters
 * only store values; each DoModal builds a QFileDialog from them on the stack, runs it and copies
 * the chosen paths into the object, where the getters read them. DoModal clears the previous
 * result first, so after a cancel the getters come back empty.
 */
#include "mfc/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

#include "WndEvents.h"

namespace {

// "Text (*.txt;*.log)|*.txt;*.log|All (*.*)|*.*||" as Qt's "Text (*.txt *.log)", "All (*)".
QStringList NameFilters(const std::string& filter) {
  QStringList filters;
  const QStringList parts = QString::fromStdString(filter).split('|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Parts go in pairs, description then patterns. "Text|*.txt||" splits into "Text", "*.txt", ""
    // and "", so the second pair has no description and ends the list.
    if (description.isEmpty()) break;
    // Qt reads the patterns from the parentheses, so the description loses its own.
    description.remove(QRegularExpression("\\s*\\([^)]*\\)\\s*$"));
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      // Qt would take "*.*" literally and hide names without a dot; "*" matches them as well.
      if (pattern == "*.*") pattern = "*";
    }
    filters << QString("%1 (%2)").arg(description, patterns.join(' '));
  }
  return filters;
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCSTR defaultExt, LPCSTR fileName, DWORD flags,
                         LPCSTR filter, CWnd* parent)
    : m_open(openFileDialog != FALSE),
      m_defaultExt(defaultExt != nullptr ? defaultExt : ""),
      m_fileName(fileName != nullptr ? fileName : ""),
      m_flags(flags),
      m_filter(filter != nullptr ? filter : ""),
      m_parent(parent) {}

void CFileDialog::SetInitialFolder(LPCSTR folder) { m_folder = folder != nullptr ? folder : ""; }

void CFileDialog::SetTitle(LPCSTR title) { m_title = title != nullptr ? title : ""; }

INT_PTR CFileDialog::DoModal() {
  m_paths.clear();
  // Without an initialized application no widget is built, and the caller sees an ordinary cancel.
  if (!AfxIsWinInit()) return IDCANCEL;
  QFileDialog dialog(mfcimpl::ModalOwner(m_parent), mfcimpl::ToQt(m_title.c_str()),
                     mfcimpl::ToQt(m_folder.c_str()));
  if (m_open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode((m_flags & OFN_ALLOWMULTISELECT) != 0 ? QFileDialog::ExistingFiles
                                                             : QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so the option is set when the flag is missing.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_flags & OFN_OVERWRITEPROMPT) == 0);
    if (!m_defaultExt.empty()) dialog.setDefaultSuffix(mfcimpl::ToQt(m_defaultExt.c_str()));
  }
  const QStringList filters = NameFilters(m_filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!m_fileName.empty()) dialog.selectFile(mfcimpl::ToQt(m_fileName.c_str()));
  int result;
  {
    // Lives just for the exec() call: the block ends it before the result is looked at.
    mfcimpl::StLoop loop;
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) return IDCANCEL;
  for (const QString& path : dialog.selectedFiles()) m_paths.push_back(mfcimpl::FromQt(path));
  // IDOK therefore means that at least one path is stored.
  return m_paths.empty() ? IDCANCEL : IDOK;
}

// With a multiple selection this is the first path; GetPathNames has them all.
std::string CFileDialog::GetPathName() const { return m_paths.empty() ? "" : m_paths.front(); }

std::vector<std::string> CFileDialog::GetPathNames() const { return m_paths; }

std::string CFileDialog::GetFileName() const {
  return mfcimpl::FromQt(QFileInfo(mfcimpl::ToQt(GetPathName().c_str())).fileName());
}

// The part after the last dot, without the dot: "a.tar.gz" gives "gz".
std::string CFileDialog::GetFileExt() const {
  return mfcimpl::FromQt(QFileInfo(mfcimpl::ToQt(GetPathName().c_str())).suffix());
}

CFolderPickerDialog::CFolderPickerDialog(LPCSTR folder, DWORD, CWnd* parent)
    : m_folder(folder != nullptr ? folder : ""), m_parent(parent) {}

void CFolderPickerDialog::SetTitle(LPCSTR title) { m_title = title != nullptr ? title : ""; }

INT_PTR CFolderPickerDialog::DoModal() {
  m_chosen.clear();
  if (!AfxIsWinInit()) return IDCANCEL;
  QFileDialog dialog(mfcimpl::ModalOwner(m_parent), mfcimpl::ToQt(m_title.c_str()),
                     mfcimpl::ToQt(m_folder.c_str()));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  int result;
  {
    mfcimpl::StLoop loop;
    result = dialog.exec();
  }
  // An accepted dialog without a selection counts as a cancel, which keeps front() below valid.
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
  m_chosen = mfcimpl::FromQt(dialog.selectedFiles().front());
  return IDOK;
}

std::string CFolderPickerDialog::GetFolderPath() const { return m_chosen; }
