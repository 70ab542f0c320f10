/*
 * Builds the path of iTunes' auto-import folder under the user's music folder, without checking
 * that it exists.
 */
#include "uikit/iTunesSyncer.h"

#include "win32/ShellFolders.h"

bool CiTunesSyncer::GetImportFolder(const std::string&, std::string& folder) const {
  char music[MAX_PATH];
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_MYMUSIC, nullptr, SHGFP_TYPE_CURRENT, music)))
    return false;
  folder = std::string(music) + "/iTunes/iTunes Media/Automatically Add to iTunes";
  return true;
}
