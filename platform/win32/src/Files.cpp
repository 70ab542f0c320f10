/*
 * Carries out Win32 file calls with POSIX ones. Calls that take a name first pass it through
 * CheckName and turn errno into a Win32 code, often through PathError, which looks at the parent
 * folder. CreateFileA wraps the descriptor in a CFileObject and puts it in the handle table; the
 * calls that take a handle fetch that object back through FileFromHandle and work on its one
 * shared file position. Failures show in the return value plus SetLastError, so errno has to be
 * read before another system call can overwrite it.
 */
#include "win32/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "FileObject.h"

namespace {

// Follows symbolic links, so a link to a folder counts as a folder. A failed stat gives false,
// whatever the reason.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Refuses null, empty and over-long names before any system call.
bool CheckName(LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (*name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The limit includes the terminator: MAX_PATH - 1 characters is the longest name accepted.
  if (std::strlen(name) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

// The returned reference keeps the descriptor open for the whole call, even if another thread
// closes the handle meanwhile. A handle to another kind of object fails the cast and is refused
// like an unknown one.
std::shared_ptr<CFileObject> FileFromHandle(HANDLE handle) {
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(handle);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

DWORD PathError(const char* path, int error) {
  if (error != ENOENT) return Win32ErrorFromErrno(error);
  // Trailing slashes go first, or the name would be taken for its own parent: "a/b/" becomes
  // "a/b", whose parent is "a".
  std::string folder(path);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // the current folder exists
  // For "/x" the slash is at 0, so one character is kept and the parent is "/" instead of an empty
  // name.
  folder.resize(slash == 0 ? 1 : slash);
  return IsFolder(folder) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (!CheckName(fileName)) return INVALID_HANDLE_VALUE;
  int flags = O_CLOEXEC;
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // With neither generic bit set the file is still opened, read-only.
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW:
      // O_EXCL makes the existence test and the creation one step, so two callers cannot both
      // create the file.
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  // Has to be asked before open, since O_CREAT would make the answer true either way.
  const bool existed = ::access(fileName, F_OK) == 0;
  // Matters only when open creates the file, and the umask is taken off it: 0666 under umask 022
  // gives 0644.
  const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd;
  do {
    fd = ::open(fileName, flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : PathError(fileName, error));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A read-only open of a folder succeeds on POSIX, so the type is checked on the open descriptor.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    // Windows opens no folder as a file.
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Last error carries news on success too: it tells the caller whether these two dispositions met
  // an existing file or made a new one.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return InsertHandle(std::make_shared<CFileObject>(fd));
}

// Loops because one read may return less than asked. The count is reported on failure too: if 4096
// bytes arrive and the next read fails, the caller gets FALSE with *bytesRead at 4096. Overlapped
// requests are refused.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (overlapped != nullptr || (buffer == nullptr && bytesToRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<CFileObject> file = FileFromHandle(handle);
  if (!file) return FALSE;
  auto* out = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < bytesToRead) {
    const ssize_t n = ::read(file->Fd(), out + done, bytesToRead - done);
    if (n < 0) {
      // A signal arrived before any data moved, so the same range is asked for again.
      if (errno == EINTR) continue;
      if (bytesRead != nullptr) *bytesRead = done;
      SetLastError(errno == EIO ? ERROR_READ_FAULT : Win32ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = done;
  return TRUE;
}

// Works like ReadFile, continuing after a short write: if 6 of 10 bytes are taken, the next round
// offers the 4 at in + 6.
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (overlapped != nullptr || (buffer == nullptr && bytesToWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<CFileObject> file = FileFromHandle(handle);
  if (!file) return FALSE;
  const auto* in = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < bytesToWrite) {
    const ssize_t n = ::write(file->Fd(), in + done, bytesToWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten != nullptr) *bytesWritten = done;
      // EIO gets a code that names the direction; the shared mapping would give ERROR_GEN_FAILURE.
      SetLastError(errno == EIO ? ERROR_WRITE_FAULT : Win32ErrorFromErrno(errno));
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (bytesWritten != nullptr) *bytesWritten = done;
  return TRUE;
}

// The position belongs to the CFileObject's descriptor, so moving it affects later reads, writes
// and SetEndOfFile through this handle and its duplicates.
BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod) {
  std::shared_ptr<CFileObject> file = FileFromHandle(handle);
  if (!file) return FALSE;
  int whence;
  switch (moveMethod) {
    case FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  // A negative absolute target is refused at once. For relative moves the result is known only to
  // lseek, which reports a target below zero as EINVAL.
  if (whence == SEEK_SET && distance.QuadPart < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  const off_t position = ::lseek(file->Fd(), static_cast<off_t>(distance.QuadPart), whence);
  if (position < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno));
    return FALSE;
  }
  if (newPosition != nullptr) newPosition->QuadPart = position;
  return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<CFileObject> file = FileFromHandle(handle);
  if (!file) return FALSE;
  struct stat st;
  if (::fstat(file->Fd(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  size->QuadPart = st.st_size;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  std::shared_ptr<CFileObject> file = FileFromHandle(handle);
  if (!file) return FALSE;
  // EINVAL and EROFS come from objects that cannot be synchronised, such as pipes, and count as
  // success.
  if (::fsync(file->Fd()) != 0 && errno != EINVAL && errno != EROFS) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  std::shared_ptr<CFileObject> file = FileFromHandle(handle);
  if (!file) return FALSE;
  // A seek by zero only reads the position, which becomes the new length. At position 100 a
  // 250-byte file is cut to 100; at 300 it grows to 300, filled with zeros.
  const off_t position = ::lseek(file->Fd(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->Fd(), position) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR fileName) {
  if (!CheckName(fileName)) return FALSE;
  // Windows deletes no folder and no device ("NUL", "CON"): a program running as root that
  // was handed /dev/null or /dev/full as its output must not take it away.
  struct stat st;
  // Looks at the link itself, as unlink does: a link is removed even when it leads to a folder or
  // device, and its target stays. A failed lstat falls through so that unlink reports the error.
  if (::lstat(fileName, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlink(fileName) != 0) {
    SetLastError(PathError(fileName, errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
  if (!CheckName(fileName)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(fileName, &st) != 0) {
    SetLastError(PathError(fileName, errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Read-only means no write bit for anyone: 0444 gets the flag, 0644 does not. The caller's own
  // rights play no part.
  if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES) {
  if (!CheckName(pathName)) return FALSE;
  if (::mkdir(pathName, 0777) != 0) {
    const int error = errno;
    // For mkdir, ENOENT already means a missing parent, so PathError's look at the folder is not
    // needed.
    SetLastError(error == EEXIST   ? ERROR_ALREADY_EXISTS
                 : error == ENOENT ? ERROR_PATH_NOT_FOUND
                                   : Win32ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR pathName) {
  if (!CheckName(pathName)) return FALSE;
  if (::rmdir(pathName) != 0) {
    const int error = errno;
    // The shared mapping would turn ENOTDIR into ERROR_PATH_NOT_FOUND, so it is picked out here.
    SetLastError(error == ENOTDIR ? ERROR_DIRECTORY : PathError(pathName, error));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileA(LPCSTR existingName, LPCSTR newName) {
  if (!CheckName(existingName) || !CheckName(newName)) return FALSE;
  // RENAME_NOREPLACE refuses an existing target in the same step as the move; a plain rename would
  // silently replace it.
  if (::renameat2(AT_FDCWD, existingName, AT_FDCWD, newName, RENAME_NOREPLACE) != 0) {
    // The error does not say which name it concerns. If the source is still there, the target is
    // taken as the cause.
    const int error = errno;
    if (error == EEXIST)
      SetLastError(ERROR_ALREADY_EXISTS);
    else if (::access(existingName, F_OK) != 0)
      SetLastError(PathError(existingName, error));
    else
      SetLastError(PathError(newName, error));
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR existingName, LPCSTR newName, BOOL failIfExists) {
  if (!CheckName(existingName) || !CheckName(newName)) return FALSE;
  const int in = ::open(existingName, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetLastError(PathError(existingName, errno));
    return FALSE;
  }
  struct stat st;
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Opened only after the source has been opened and checked, because O_TRUNC empties an existing
  // target at once. The new file takes the source's permission bits, less the umask.
  const int out =
      ::open(newName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0),
             st.st_mode & 0777);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : PathError(newName, error));
    return FALSE;
  }
  struct stat outStat;
  // Guards the unlink below: a target such as /dev/null is no regular file and must survive a
  // failed copy.
  const bool outIsRegular = ::fstat(out, &outStat) == 0 && S_ISREG(outStat.st_mode);
  char buffer[64 * 1024];
  DWORD failure = ERROR_SUCCESS;
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = ERROR_READ_FAULT;
      break;
    }
    if (n == 0) break;
    ssize_t done = 0;
    // The whole block has to be written before the next read reuses the buffer.
    while (done < n) {
      const ssize_t w = ::write(out, buffer + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        failure = errno == EIO ? ERROR_WRITE_FAULT : Win32ErrorFromErrno(errno);
        break;
      }
      done += w;
    }
    if (failure != ERROR_SUCCESS) break;
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts. An earlier
  // failure is kept, being the first cause.
  if (::close(out) != 0 && failure == ERROR_SUCCESS) failure = Win32ErrorFromErrno(errno);
  if (failure != ERROR_SUCCESS) {
    if (outIsRegular) ::unlink(newName);  // never leave a partial copy behind
    SetLastError(failure);
    return FALSE;
  }
  return TRUE;
}
