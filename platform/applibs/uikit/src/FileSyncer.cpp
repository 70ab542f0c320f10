#include "uikit/FileSyncer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <string_view>
#include <vector>

#include "com/Com.h"
#include "winkit/FileUtils.h"

namespace {

// Owns one descriptor.
class CFd {
 public:
  explicit CFd(int fd = -1) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  void Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  // Closes now and reports the close's own failure (a late write error shows there).
  bool Close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Splits the destination into folder names. Refuses an absolute destination and "..";
// both separators count, so a destination written the Windows way nests as meant.
bool SplitDestination(const std::string& destination, std::vector<std::string>& parts) {
  if (!destination.empty() && (destination[0] == '/' || destination[0] == '\\')) return false;
  std::string part;
  for (std::size_t i = 0; i <= destination.size(); ++i) {
    const char c = i < destination.size() ? destination[i] : '/';
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return true;
}

std::string FdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool IsInside(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return false;
  if (path == root) return true;
  const std::string prefix = root == "/" ? root : root + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// mkdir -p for the import folder itself (outside input plays no part in its path).
bool CreateFolders(const std::string& path) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    if (::mkdir(path.substr(0, pos).c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "name (n).ext": the number goes before the extension, as file managers do.
std::string NumberedName(const std::string& name, int n) {
  const std::size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

bool CopyAll(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

// Creates a fresh temporary file in `dir`; answers its name.
int CreateTemporary(int dir, std::string& name) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ".sync-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000) + ".part";
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the temporary file its final name without ever replacing a file: answers 0 and the
// name taken, or an errno.
int PlaceWithoutReplacing(int dir, const std::string& temporary, const std::string& name,
                          std::string& placed) {
  for (int n = 0; n < 10000; ++n) {
    const std::string candidate = n == 0 ? name : NumberedName(name, n);
    int error = 0;
    if (::renameat2(dir, temporary.c_str(), dir, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      placed = candidate;
      return 0;
    }
    error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
      // No exclusive rename on this file system: a hard link also refuses to replace.
      if (::linkat(dir, temporary.c_str(), dir, candidate.c_str(), 0) == 0) {
        ::unlinkat(dir, temporary.c_str(), 0);
        placed = candidate;
        return 0;
      }
      error = errno;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

}  // namespace

void CFileSyncer::SetFromFile(const char* file) { m_fromFile = file != nullptr ? file : ""; }

void CFileSyncer::SetDestination(const char* destination) {
  m_destination = destination != nullptr ? destination : "";
}

bool CFileSyncer::Sync() {
  m_syncedFile.clear();
  if (!CoIsInitializedOnThread()) return false;
  if (!UFileUtils::FileExist(m_fromFile.c_str())) return false;
  std::vector<std::string> parts;
  if (!SplitDestination(m_destination, parts)) return false;

  std::string root;
  if (!GetImportFolder(m_fromFile, root) || root.empty() || !CreateFolders(root)) return false;
  CFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) return false;
  const std::string realRoot = FdPath(dir.Get());

  // Walk down through descriptors, so a folder checked to be inside is the one written to.
  for (const std::string& part : parts) {
    if (::mkdirat(dir.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    const int next = ::openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return false;
    dir.Reset(next);
    if (!IsInside(FdPath(dir.Get()), realRoot)) return false;  // a link leading outside
  }

  // Opened without blocking and tested before any read: a FIFO would wait for a writer, a
  // device never end. Only a regular file is synced.
  CFd from(::open(m_fromFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!from.Valid() || ::fstat(from.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(from.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(from.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return false;

  std::string temporary;
  CFd to(CreateTemporary(dir.Get(), temporary));
  if (!to.Valid()) return false;
  const bool copied = CopyAll(from.Get(), to.Get()) && ::fsync(to.Get()) == 0;
  if (!to.Close() || !copied) {
    ::unlinkat(dir.Get(), temporary.c_str(), 0);
    return false;
  }

  const std::size_t slash = m_fromFile.rfind('/');
  const std::string name = slash == std::string::npos ? m_fromFile : m_fromFile.substr(slash + 1);
  std::string placed;
  if (PlaceWithoutReplacing(dir.Get(), temporary, name, placed) != 0) {
    ::unlinkat(dir.Get(), temporary.c_str(), 0);
    return false;
  }
  m_syncedFile = FdPath(dir.Get()) + "/" + placed;
  return true;
}
