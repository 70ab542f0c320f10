// Records and types that cross interfaces keep their Windows widths and layout.
#include <gtest/gtest.h>

#include <cstddef>

#include "win32/Windows.h"

// These must not follow the native long, which is 8 bytes on 64-bit Linux.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(UINT) == 4);
// WCHAR is a 16-bit unit, unlike the 4-byte wchar_t of Linux.
static_assert(sizeof(WORD) == 2 && sizeof(BYTE) == 1 && sizeof(BOOL) == 4 && sizeof(WCHAR) == 2);
static_assert(sizeof(LONGLONG) == 8 && sizeof(REFERENCE_TIME) == 8 && sizeof(HRESULT) == 4);
static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(DWORD_PTR) == sizeof(void*));
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8);
static_assert(sizeof(RECT) == 16);
// The low half comes first, so the two halves line up with the 64-bit value on a little-endian
// machine.
static_assert(sizeof(LARGE_INTEGER) == 8 && offsetof(LARGE_INTEGER, u.HighPart) == 4);
static_assert(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) == MakeHResult(0x80070002u));
static_assert(HRESULT_FROM_WIN32(ERROR_SUCCESS) == S_OK);

TEST(Win32Records, LastErrorIsPerThread) {
  SetLastError(ERROR_MOD_NOT_FOUND);
  DWORD seen = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        *static_cast<DWORD*>(p) = GetLastError();
        return 0;
      },
      &seen, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread writes into a local variable, so it must have finished before that variable is read
  // or goes out of scope.
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(seen, ERROR_SUCCESS);
  // The thread calls in between must not disturb the caller's own code when they succeed.
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}
