#pragma once
// File utilities of the application libraries.

#include <functional>
#include <string>
#include <vector>

class UFileUtils {
 public:
  UFileUtils() = delete;

  // True when `path` names an existing file (a folder is no file). A null, empty or
  // over-long path is no file.
  static bool FileExist(const char* path);
  static bool FolderExist(const char* path);

  // A shell folder (CSIDL_MYVIDEO, CSIDL_APPDATA, ...), created when missing; empty when the
  // system cannot give it.
  static std::string ShellFolder(int csidl);

  // Opens `path` (a file or folder) with the desktop's default program for it, without
  // waiting; false with `error` when no opener could be started.
  static bool ShellOpen(const std::string& path, std::string& error);
  // Replaces the desktop's opener (tests); an empty function restores it.
  using ShellOpener = std::function<bool(const std::string& path, std::string& error)>;
  static void SetShellOpener(ShellOpener opener);

  // The files under `folder` (and its folders, to `depth` levels) whose extension is one of
  // `extensions` (lower case, with the dot), in name order; hidden entries and symbolic links
  // to folders are skipped, so a loop of links ends.
  static std::vector<std::string> FindFiles(const std::string& folder,
                                            const std::vector<std::string>& extensions,
                                            int depth = 8);
  // The extension of `path` in lower case with its dot, empty when none.
  static std::string LowerExtension(const std::string& path);
};
