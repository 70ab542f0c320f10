/*
 * Names, reserves, flushes and places output files through POSIX and Linux calls. ReservePartial
 * creates a file under a name that PartialPath builds; once it is written, Commit flushes it and
 * Place moves it to its final name, so Commit belongs before Place. The tag OwnTag puts into a
 * name is what ParseTag reads back for RemoveDeadPartials, so the two must change together.
 * Nothing but that tag is kept in memory: the file system settles who gets a name, through calls
 * that fail when it exists.
 */
#include "OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "win32/WinTypes.h"

namespace fs = std::filesystem;

namespace {

constexpr char kMarker[] = ".partial-";
constexpr int kMaxNumbered = 10000;

// The start time of a process in clock ticks since boot (field 22 of /proc/PID/stat); 0 when
// the process does not exist. With the pid it names one run, whatever pids are reused.
unsigned long long ProcessStart(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces and parentheses: fields follow the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // A space follows the ')', so close + 2 is the start of field 3; the loop then steps over 19
  // fields to stand on field 22.
  std::size_t at = close + 2;
  for (int field = 3; field < 22 && at < text.size(); ++field) {
    at = text.find(' ', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  return std::strtoull(text.c_str() + std::min(at, text.size()), nullptr, 10);
}

const std::string& OwnTag() {
  static const std::string tag =
      std::to_string(::getpid()) + "-" + std::to_string(ProcessStart(::getpid()));
  return tag;
}

// Reads "PID-START" (and an optional "-N") after the marker, up to the extension's dot or the end.
bool ParseTag(const std::string& name, long& pid, unsigned long long& start) {
  if (name.empty() || name[0] != '.') return false;
  const std::size_t marker = name.rfind(kMarker);
  // PartialPath puts a dot of its own before the stem, so even an empty stem gives "..partial-",
  // with the marker at 1 and not at 0.
  if (marker == std::string::npos || marker == 0) return false;
  const char* p = name.c_str() + marker + sizeof kMarker - 1;
  char* end = nullptr;
  pid = std::strtol(p, &end, 10);
  if (end == p || *end != '-' || pid <= 0) return false;
  p = end + 1;
  start = std::strtoull(p, &end, 10);
  if (end == p) return false;
  if (*end == '-') {
    p = end + 1;
    std::strtol(p, &end, 10);
    if (end == p) return false;
  }
  return *end == '\0' || *end == '.';
}

// "NAME (n)EXT", the way file managers number a name that is taken.
std::string NumberedPath(const std::string& output, int n) {
  // Only the last extension moves behind the number: "/v/a.tar.gz" with 2 becomes "/v/a.tar
  // (2).gz".
  const fs::path p(output);
  return (p.parent_path() /
          (p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string()))
      .string();
}

}  // namespace

std::string UOutputFiles::PartialPath(const std::string& output, int n) {
  const fs::path p(output);
  const std::string stem = p.stem().string();
  const std::size_t folderPart = output.size() - p.filename().string().size();
  // For "/v/a.mp4", pid 812 and start 5000 the suffix is ".partial-812-5000.mp4", 21 bytes; with
  // the leading dot, a limit of 255 leaves 233 bytes for the stem.
  const std::string suffix =
      std::string(kMarker) + OwnTag() + (n ? "-" + std::to_string(n) : "") + p.extension().string();
  const std::size_t limit =
      std::min<std::size_t>(255, MAX_PATH - 1 > folderPart ? MAX_PATH - 1 - folderPart : 0);
  const std::size_t room = limit > suffix.size() + 1 ? limit - suffix.size() - 1 : 0;
  std::size_t keep = std::min(stem.size(), room);
  // stem[keep] is the first byte cut off. While it is a UTF-8 continuation byte the cut lies
  // inside a character, so it moves back: three-byte characters cut at 4 end at 3.
  while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
    --keep;
  return (p.parent_path() / ("." + stem.substr(0, keep) + suffix)).string();
}

int UOutputFiles::ReservePartial(const std::string& output, std::string& path) {
  for (int n = 0; n <= kMaxNumbered; ++n) {
    const std::string candidate = PartialPath(output, n);
    // O_EXCL makes the check and the creation one step. The empty file then holds the name after
    // the descriptor is closed.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      path = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int UOutputFiles::RemoveDeadPartials(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  // Names are collected first and removed after the listing, so the folder does not change while
  // it is read.
  std::vector<std::string> dead;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    long pid = 0;
    unsigned long long start = 0;
    if (!ParseTag(name, pid, start)) continue;
    // The pid alone is not enough: a later process may have the same one, but with another start
    // time. This process's own files match here and stay.
    if (ProcessStart(pid) == start) continue;  // its run goes on
    dead.push_back(name);
  }
  ::closedir(dir);
  int removed = 0;
  const int dirFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  for (const std::string& name : dead)
    if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
  ::close(dirFd);
  return removed;
}

int UOutputFiles::Place(const std::string& partial, const std::string& output, bool replace,
                        std::string& placed) {
  if (replace) {
    if (::rename(partial.c_str(), output.c_str()) != 0) return errno;
    placed = output;
    return 0;
  }
  for (int n = 0; n <= kMaxNumbered; ++n) {
    const std::string candidate = n == 0 ? output : NumberedPath(output, n);
    // The kernel refuses an existing target within the rename itself, so no other process can take
    // the name between a check and the move.
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) ==
        0) {
      placed = candidate;
      return 0;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
      // No exclusive rename on this file system: a hard link refuses to replace as well.
      if (::link(partial.c_str(), candidate.c_str()) == 0) {
        ::unlink(partial.c_str());
        placed = candidate;
        return 0;
      }
      error = errno;
    }
    // Only a taken name leads on to the next number; another error would recur with each
    // candidate.
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

int UOutputFiles::Commit(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // errno is read before close, which may overwrite it.
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}
