/*
 * File checks, shell folders, opening a path on the desktop and a recursive search by extension.
 * ShellOpen goes through a replaceable opener that is shared by the whole process and guarded by a
 * lock; when none is set it starts xdg-open. FindFiles calls itself for subfolders and matches
 * through LowerExtension, so the extensions it is given must be lower case with their dot.
 */
#include "winkit/FileUtils.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <thread>

#include "win32/Files.h"
#include "win32/ShellFolders.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::mutex& OpenerLock() {
  static std::mutex lock;
  return lock;
}

UFileUtils::ShellOpener& Opener() {
  static UFileUtils::ShellOpener opener;
  return opener;
}

// xdg-open runs the desktop's choice and may wait for it; a thread of its own reaps it, so
// nothing lingers as a zombie and the caller does not wait.
bool SpawnOpener(const std::string& path, std::string& error) {
  pid_t opener = 0;
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawnp(&opener, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    error = "the desktop's opener (xdg-open) cannot be started";
    return false;
  }
  // The thread is detached and outlives this call, so it captures the process id by value.
  std::thread([opener] {
    int status = 0;
    waitpid(opener, &status, 0);
  }).detach();
  return true;
}

}  // namespace

bool UFileUtils::FileExist(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool UFileUtils::FolderExist(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string UFileUtils::ShellFolder(int csidl) {
  char folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                              folder)))
    return {};
  return folder;
}

bool UFileUtils::ShellOpen(const std::string& path, std::string& error) {
  // The opener is copied under the lock and called after its release, so a slow opener blocks
  // nobody and one that calls SetShellOpener does not deadlock.
  ShellOpener opener;
  {
    std::lock_guard<std::mutex> hold(OpenerLock());
    opener = Opener();
  }
  if (opener) return opener(path, error);
  return SpawnOpener(path, error);
}

void UFileUtils::SetShellOpener(ShellOpener opener) {
  std::lock_guard<std::mutex> hold(OpenerLock());
  Opener() = std::move(opener);
}

std::string UFileUtils::LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  // tolower is undefined for negative values, hence the unsigned char parameter for bytes above
  // 127.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::vector<std::string> UFileUtils::FindFiles(const std::string& folder,
                                               const std::vector<std::string>& extensions,
                                               int depth) {
  std::vector<std::string> found;
  std::error_code ec;
  std::vector<fs::path> entries;
  // The error_code overloads keep a missing or unreadable folder from throwing; the listing just
  // ends, possibly empty.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  // Directory order is unspecified, so sorting makes the result repeatable. A subfolder's files
  // appear at that subfolder's place in the order.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const std::string name = entry.filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (fs::is_symlink(fs::symlink_status(entry, ec)) && fs::is_directory(entry, ec)) continue;
    if (fs::is_directory(entry, ec)) {
      // With depth 0 only this folder's own files are taken; with 1, those of its direct
      // subfolders as well.
      if (depth > 0) {
        std::vector<std::string> inner = FindFiles(entry.string(), extensions, depth - 1);
        found.insert(found.end(), inner.begin(), inner.end());
      }
    } else if (fs::is_regular_file(entry, ec) &&
               std::find(extensions.begin(), extensions.end(), LowerExtension(name)) !=
                   extensions.end()) {
      found.push_back(entry.string());
    }
  }
  return found;
}
