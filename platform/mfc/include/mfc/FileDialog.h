#pragma once
// File and folder pickers, modal, in the desktop's own style.
//
// A filter names the kinds of file offered, in pairs of description and patterns separated
// by '|' and ending in "||": "Video Files (*.mp4;*.avi)|*.mp4;*.avi|All Files (*.*)|*.*||".

#include <string>
#include <vector>

#include "mfc/Wnd.h"

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

class CFileDialog {
 public:
  // An open dialog picks existing files (several with OFN_ALLOWMULTISELECT); a save dialog
  // one name, asking before an existing file is replaced when OFN_OVERWRITEPROMPT is set,
  // and adding defaultExt to a name without one.
  explicit CFileDialog(BOOL openFileDialog, LPCSTR defaultExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       LPCSTR filter = nullptr, CWnd* parent = nullptr);
  void SetInitialFolder(LPCSTR folder);
  void SetTitle(LPCSTR title);
  // IDOK when the user chose, IDCANCEL otherwise (also without a display).
  INT_PTR DoModal();
  std::string GetPathName() const;  // the first chosen
  std::vector<std::string> GetPathNames() const;
  std::string GetFileName() const;  // without the folder
  std::string GetFileExt() const;   // without the dot

 private:
  bool m_open;
  std::string m_defaultExt;
  std::string m_fileName;
  DWORD m_flags;
  std::string m_filter;
  std::string m_folder;
  std::string m_title;
  CWnd* m_parent;
  std::vector<std::string> m_paths;
};

class CFolderPickerDialog {
 public:
  explicit CFolderPickerDialog(LPCSTR folder = nullptr, DWORD flags = 0, CWnd* parent = nullptr);
  void SetTitle(LPCSTR title);
  INT_PTR DoModal();
  std::string GetFolderPath() const;

 private:
  std::string m_folder;
  std::string m_title;
  CWnd* m_parent;
  std::string m_chosen;
};
