#pragma once
// File utilities of the application libraries.

class UFileUtils {
 public:
  UFileUtils() = delete;

  // True when `path` names an existing file (a folder is no file). A null, empty or
  // over-long path is no file.
  static bool FileExist(const char* path);
};
