/*
 * Maps CSIDL folder numbers to directories of the XDG layout and, on request, creates them.
 * SHGetFolderPathA strips the flag bits, asks FolderFor for a path, checks its length, creates the
 * folders if the flag is set, and copies the path out last. Music, video and document folders come
 * from user-dirs.dirs when it has a usable entry, otherwise from a fixed name under the home
 * directory. Inside the helpers an empty string means that no path could be found.
 */
#include "win32/ShellFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// HOME wins if it is an absolute path; otherwise the user database is asked for the directory of
// the real user id. Answers an empty string when neither gives an absolute path.
std::string Home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd entry;
  struct passwd* result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/')
    return result->pw_dir;
  return {};
}

// XDG variables count only when set to an absolute path.
std::optional<std::string> AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string FromHome(const char* rest) {
  const std::string home = Home();
  // Without a home the result must stay empty: appending anyway would turn "/.config" into a path
  // at the file system root.
  return home.empty() ? std::string() : home + rest;
}

std::string ConfigHome() {
  if (auto value = AbsoluteEnv("XDG_CONFIG_HOME")) return *value;
  return FromHome("/.config");
}

std::string CommonConfig() {
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS")) {
    std::string_view list(dirs);
    // Takes the first absolute entry of the colon-separated list and skips empty or relative ones:
    // "conf::/opt/xdg:/etc/xdg" gives "/opt/xdg".
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view first = list.substr(0, colon);
      if (!first.empty() && first[0] == '/') return std::string(first);
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return "/etc/xdg";
}

std::string DataHome() {
  if (auto value = AbsoluteEnv("XDG_DATA_HOME")) return *value;
  return FromHome("/.local/share");
}

// One entry of user-dirs.dirs: NAME="$HOME/Folder" or NAME="/absolute/folder".
std::optional<std::string> UserDir(const char* name) {
  std::ifstream in(ConfigHome() + "/user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxUserDirsBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const std::string prefix = std::string(name) + "=";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    // The prefix includes the '=', so a longer variable name that merely starts with `name` does
    // not match. The first matching line decides the result, even when its value is refused.
    if (line.substr(0, prefix.size()) != prefix) continue;
    line.remove_prefix(prefix.size());
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
      line = line.substr(1, line.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;  // shell escape
      value += line[i];
    }
    // "$HOME" must be the whole value or be followed by '/'. With the home "/home/u",
    // "$HOME/Musik" becomes "/home/u/Musik", while "$HOMES/x" is not expanded and is refused below
    // as relative.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
      const std::string home = Home();
      if (home.empty()) return std::nullopt;
      return home + value.substr(5);
    }
    if (!value.empty() && value[0] == '/') return value;
    return std::nullopt;  // relative entries are not honoured
  }
  return std::nullopt;
}

std::string FolderFor(int csidl) {
  switch (csidl) {
    case CSIDL_APPDATA:
      return ConfigHome();
    case CSIDL_COMMON_APPDATA:
      return CommonConfig();
    case CSIDL_LOCAL_APPDATA:
      return DataHome();
    case CSIDL_MYMUSIC:
      if (auto dir = UserDir("XDG_MUSIC_DIR")) return *dir;
      return FromHome("/Music");
    case CSIDL_MYVIDEO:
      if (auto dir = UserDir("XDG_VIDEOS_DIR")) return *dir;
      return FromHome("/Videos");
    case CSIDL_PERSONAL:
      if (auto dir = UserDir("XDG_DOCUMENTS_DIR")) return *dir;
      return FromHome("/Documents");
    default:
      return {};
  }
}

// mkdir -p; answers 0 or the errno of the failing step.
int CreateFolders(const std::string& path) {
  // Starts at 1 so the leading '/' never yields an empty part. For "/a/b" it calls mkdir on "/a"
  // at pos 2 and on "/a/b" at pos 4, the end of the string.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  // EEXIST is also reported when a plain file has that name, so the final path is checked to be a
  // directory.
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
  if (path == nullptr) return E_INVALIDARG;
  // The caller's buffer holds an empty string on each failure from here on. It has no size
  // argument, so it must have room for MAX_PATH characters.
  path[0] = '\0';
  const int csidl = folder & ~CSIDL_FLAG_MASK;
  std::string result = FolderFor(csidl);
  // CommonConfig has a fixed fallback and cannot answer an empty path, which is why
  // CSIDL_COMMON_APPDATA is not in the list below.
  if (result.empty()) {
    // An unknown folder, or no home to put it in.
    return csidl == CSIDL_APPDATA || csidl == CSIDL_MYMUSIC || csidl == CSIDL_MYVIDEO ||
                   csidl == CSIDL_PERSONAL || csidl == CSIDL_LOCAL_APPDATA
               ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
               : E_INVALIDARG;
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  // The terminating zero needs one of the MAX_PATH characters, so the longest path accepted is
  // MAX_PATH - 1.
  if (result.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  // Tests the unmasked `folder`, since `csidl` no longer carries the flag.
  if (folder & CSIDL_FLAG_CREATE) {
    if (const int error = CreateFolders(result)) {
      const DWORD code = Win32ErrorFromErrno(error);
      SetLastError(code);
      return HRESULT_FROM_WIN32(code);
    }
  }
  std::memcpy(path, result.c_str(), result.size() + 1);
  return S_OK;
}
