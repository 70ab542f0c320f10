#pragma once
// The calling thread's last Win32 error (GetLastError / SetLastError).

#include "win32/WinError.h"
#include "win32/WinTypes.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// The Win32 error that stands for a POSIX errno value (ENOENT -> ERROR_FILE_NOT_FOUND ...).
DWORD Win32ErrorFromErrno(int error);
