/*
 * Picks the folder that a finished file is imported into, by its extension: the user's music
 * folder for sound-only files, the video folder for the rest.
 */
#include "uikit/WmpSyncer.h"

#include <strings.h>
#include <cstring>

#include "win32/ShellFolders.h"

namespace {

// Extensions of files that carry sound only; everything else is treated as video.
const char* const kAudioOnlyExtensions[] = {
    "aac", "ac3", "aif", "aiff", "amr", "ape", "flac", "m4a", "m4b", "m4p",
    "mka", "mp2", "mp3", "mpa",  "oga", "ogg", "opus", "wav", "wma",
};

}  // namespace

bool CWmpSyncer::IsAudioOnlyFile(const char* file) {
  if (file == nullptr) return false;
  const char* slash = std::strrchr(file, '/');
  const char* name = slash != nullptr ? slash + 1 : file;
  const char* dot = std::strrchr(name, '.');
  // A leading dot marks a hidden name, not an extension, so ".mp3" is not audio while "a.b.MP3"
  // is.
  if (dot == nullptr || dot == name) return false;
  for (const char* extension : kAudioOnlyExtensions)
    if (::strcasecmp(dot + 1, extension) == 0) return true;
  return false;
}

bool CWmpSyncer::GetImportFolder(const std::string& file, std::string& folder) const {
  char path[MAX_PATH];
  const int csidl = IsAudioOnlyFile(file.c_str()) ? CSIDL_MYMUSIC : CSIDL_MYVIDEO;
  // On failure `folder` keeps what the caller had in it.
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return false;
  folder = path;
  return true;
}
