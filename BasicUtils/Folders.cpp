#include "BasicUtils/Folders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "BasicUtils/Scratch.h"
#include "win32/Files.h"
#include "win32/Library.h"
#include "win32/ShellFolders.h"

namespace {

constexpr char kSeparator = '/';
constexpr std::string_view kCompanyFolder = "Quorvane G5/";
constexpr std::string_view kCommonFolder = "Common/";

// The system folder with our sub-folders appended, in a MAX_PATH scratch block; null when the
// system cannot give the folder or the whole would not fit.
const char* SystemFolder(int csidl, std::string_view below) {
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                              folder)))
    return nullptr;
  std::size_t length = strnlen(folder, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return nullptr;
  bool needSeparator = folder[length - 1] != kSeparator;
  std::size_t total = length + (needSeparator ? 1 : 0) + kCompanyFolder.size() + below.size();
  if (total > MAX_PATH - 1) return nullptr;
  auto* result = static_cast<char*>(ScratchAlloc(MAX_PATH));
  if (!result) return nullptr;
  char* end = result;
  end = std::copy(folder, folder + length, end);
  if (needSeparator) *end++ = kSeparator;
  end = std::copy(kCompanyFolder.begin(), kCompanyFolder.end(), end);
  std::copy(below.begin(), below.end(), end);
  return result;
}

}  // namespace

const char* SharedDataFolder() {
  const char* folder = SystemFolder(CSIDL_COMMON_APPDATA, {});
  return folder ? folder : ExecutableFolder();
}

const char* UserDataFolder() {
  const char* folder = SystemFolder(CSIDL_APPDATA, kCommonFolder);
  return folder ? folder : ExecutableFolder();
}

const char* ExecutableFolder() {
  auto* result = static_cast<char*>(ScratchAlloc(MAX_PATH));
  if (!result) return "";
  // GetModuleFileNameA writes the whole path or nothing, so a long path is never cut here.
  DWORD length = GetModuleFileNameA(nullptr, result, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    result[0] = '\0';
    return result;
  }
  char* last = std::strrchr(result, kSeparator);
  if (last)
    last[1] = '\0';
  else
    result[0] = '\0';
  return result;
}

bool FileExists(const char* path) {
  if (!path) return false;
  // A name the system cannot hold names no file (the open would fail with "name too long",
  // which is no sign that the file exists).
  if (strnlen(path, MAX_PATH) >= MAX_PATH) return false;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

void DeleteFile(const char* path) {
  if (path) DeleteFileA(path);
}
