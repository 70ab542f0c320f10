#pragma once
// A file behind a HANDLE: owns its descriptor.

#include <unistd.h>

#include "KernelObject.h"

class CFileObject : public CKernelObject {
 public:
  explicit CFileObject(int fd) : m_fd(fd) {}
  ~CFileObject() override { ::close(m_fd); }
  CFileObject(const CFileObject&) = delete;
  CFileObject& operator=(const CFileObject&) = delete;
  int Fd() const { return m_fd; }

 private:
  const int m_fd;
};

// The Win32 error for a failed call on `path` with errno `error`: a missing file is
// ERROR_FILE_NOT_FOUND when its folder exists and ERROR_PATH_NOT_FOUND when it does not.
DWORD PathError(const char* path, int error);
