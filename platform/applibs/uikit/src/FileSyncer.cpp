#include "uikit/FileSyncer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "com/Com.h"
#include "exportfilter/FileFailure.h"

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

// mkdir -p for the import folder itself (outside input plays no part in its path): 0, or why
// not as an errno (a file where a folder should be: ENOTDIR).
int CreateFolders(const std::string& path) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    if (::mkdir(path.substr(0, pos).c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// "name (n).ext": the number goes before the extension, as file managers do.
std::string NumberedName(const std::string& name, int n) {
  const std::size_t dot = name.rfind('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

// Answers 0, or the errno of the read or write that failed.
int CopyAll(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      if (w == 0) return EIO;
      done += w;
    }
  }
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// What a path names when it is no regular file: "a FIFO (a named pipe)".
const char* KindOf(const struct stat& st) {
  return S_ISDIR(st.st_mode)    ? "a folder"
         : S_ISFIFO(st.st_mode) ? "a FIFO (a named pipe)"
         : S_ISSOCK(st.st_mode) ? "a socket"
                                : "a device";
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

bool CFileSyncer::Refuse(std::string why) {
  m_failure = std::move(why);
  return false;
}

bool CFileSyncer::RefuseErrno(int error, const std::string& doing) {
  const auto cause = FileFailureFromErrno(error);
  return Refuse(doing + ": " + (cause ? FileFailureText(*cause) : std::strerror(error)));
}

bool CFileSyncer::Sync() {
  m_syncedFile.clear();
  m_failure.clear();
  if (!CoIsInitializedOnThread()) return Refuse("COM is not initialised on this thread");
  std::vector<std::string> parts;
  if (!SplitDestination(m_destination, parts))
    return Refuse(FileFailureText(EFileFailure::kOutsideFolder, Quoted(m_destination)));

  // Opened without blocking and tested before any read: a FIFO would wait for a writer, a
  // device never end. Only a regular file is synced.
  CFd from(::open(m_fromFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!from.Valid() || ::fstat(from.Get(), &st) != 0)
    return Refuse("the file " + Quoted(m_fromFile) + " cannot be read: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return Refuse(
        FileFailureText(EFileFailure::kNotAFile, Quoted(m_fromFile) + " is " + KindOf(st)));
  const int flags = ::fcntl(from.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(from.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return Refuse("the file " + Quoted(m_fromFile) + " cannot be read: " + std::strerror(errno));

  std::string root;
  if (!GetImportFolder(m_fromFile, root) || root.empty())
    return Refuse("the library has no import folder for it");
  if (const int made = CreateFolders(root); made != 0)
    return RefuseErrno(made, "its import folder " + Quoted(root) + " cannot be made");
  CFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid())
    return RefuseErrno(errno, "its import folder " + Quoted(root) + " cannot be opened");
  const std::string realRoot = FdPath(dir.Get());

  // Walk down through descriptors, so a folder checked to be inside is the one written to.
  for (const std::string& part : parts) {
    if (::mkdirat(dir.Get(), part.c_str(), 0777) != 0 && errno != EEXIST)
      return RefuseErrno(errno, "the folder " + Quoted(part) + " cannot be made");
    const int next = ::openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return RefuseErrno(errno, "the folder " + Quoted(part) + " cannot be opened");
    dir.Reset(next);
    if (!IsInside(FdPath(dir.Get()), realRoot))  // a link leading outside
      return Refuse(FileFailureText(EFileFailure::kOutsideFolder, Quoted(m_destination)));
  }

  std::string temporary;
  CFd to(CreateTemporary(dir.Get(), temporary));
  if (!to.Valid()) return RefuseErrno(errno, "the copy cannot be made");
  int error = CopyAll(from.Get(), to.Get());
  if (error == 0 && ::fsync(to.Get()) != 0) error = errno;
  if (!to.Close() && error == 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir.Get(), temporary.c_str(), 0);
    return RefuseErrno(error, "the copy cannot be written");
  }

  const std::size_t slash = m_fromFile.rfind('/');
  const std::string name = slash == std::string::npos ? m_fromFile : m_fromFile.substr(slash + 1);
  std::string placed;
  if (const int placing = PlaceWithoutReplacing(dir.Get(), temporary, name, placed); placing != 0) {
    ::unlinkat(dir.Get(), temporary.c_str(), 0);
    return RefuseErrno(placing, "the copy cannot be given its name");
  }
  m_syncedFile = FdPath(dir.Get()) + "/" + placed;
  return true;
}
