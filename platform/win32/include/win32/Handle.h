#pragma once
// Kernel object handles: events, threads and files share one handle table, so one
// CloseHandle closes any of them and a stale or foreign handle is refused, not followed.

#include "win32/LastError.h"
#include "win32/WinTypes.h"

BOOL CloseHandle(HANDLE handle);
// A second handle to the same object (the object lives until every handle is closed).
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);
HANDLE GetCurrentProcess();

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
