/*
 * Reads and writes one exclusively locked regular file at explicit offsets through POSIX calls.
 * Open takes the size once, and m_size stands for it from then on: the bounds checks rely on it,
 * so writing, cutting and growing must keep it in step. A failed system call after opening goes
 * through Failed, which keeps its code for LastError and yields false.
 */
#include "tags/TagFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

std::unique_ptr<CDiskTagFile> CDiskTagFile::Open(const char* path, int* error) {
  int ignored = 0;
  int& why = error != nullptr ? *error : ignored;
  why = 0;
  if (path == nullptr || *path == '\0') {
    return nullptr;
  }
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    why = errno;
    return nullptr;
  }
  struct stat st {};
  // Only regular files: a device or a pipe has no size to walk.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Read errno before close, which may overwrite it.
    why = S_ISREG(st.st_mode) ? errno : 0;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CDiskTagFile>(
      new CDiskTagFile(fd, static_cast<std::uint64_t>(st.st_size)));
}

CDiskTagFile::~CDiskTagFile() { Close(); }

bool CDiskTagFile::ReadAt(std::uint64_t offset, void* bytes, std::uint32_t n) {
  // Subtracting only after the offset check keeps the unsigned difference from wrapping: with size
  // 100, offset 96 and n 8, 8 > 4 refuses.
  if (m_fd < 0 || offset > m_size || n > m_size - offset) {
    return false;
  }
  auto* out = static_cast<unsigned char*>(bytes);
  std::uint32_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(m_fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the file ended before m_size said it would; errno says nothing then.
    if (got <= 0) {
      return Failed(got < 0 ? errno : 0);
    }
    done += static_cast<std::uint32_t>(got);
  }
  return true;
}

bool CDiskTagFile::WriteAt(std::uint64_t offset, const void* bytes, std::uint32_t n) {
  if (m_fd < 0 || offset > m_size) {
    return false;
  }
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::uint32_t done = 0;
  bool ok = true;
  while (done < n) {
    ssize_t put = ::pwrite(m_fd, in + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      ok = Failed(put < 0 ? errno : 0);
      break;
    }
    done += static_cast<std::uint32_t>(put);
  }
  // Runs after a failure too: a partly written append counts in m_size, so Truncate can still cut
  // it off.
  if (offset + done > m_size) {
    m_size = offset + done;
  }
  return ok;
}

bool CDiskTagFile::Truncate(std::uint64_t size) {
  if (m_fd < 0 || size > m_size) {
    return false;
  }
  if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
    return Failed(errno);
  }
  m_size = size;
  return true;
}

bool CDiskTagFile::Grow(std::uint64_t size) {
  if (m_fd < 0 || size < m_size) {
    return false;
  }
  // Allocated, not only sized: a full device says so here rather than in the moves that follow.
  if (size > m_size) {
    // posix_fallocate returns its error instead of setting errno.
    const int error =
        ::posix_fallocate(m_fd, static_cast<off_t>(m_size), static_cast<off_t>(size - m_size));
    if (error != 0) {
      return Failed(error);
    }
  }
  m_size = size;
  return true;
}

bool CDiskTagFile::Flush() {
  if (m_fd < 0) {
    return false;
  }
  return ::fdatasync(m_fd) == 0 || Failed(errno);
}

bool CDiskTagFile::Close() {
  if (m_fd < 0) {
    return true;
  }
  int fd = m_fd;
  // Cleared before closing, so a later Close or the destructor cannot close a reused descriptor
  // number.
  m_fd = -1;
  return ::close(fd) == 0 || Failed(errno);
}
