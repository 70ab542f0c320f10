/*
 * Fixes the widths, handle types and small records that the other headers build on. The handle
 * names are all plain void pointers, so the compiler accepts one kind where another is meant.
 * Integers that must hold a pointer use the _PTR types, since DWORD and LONG would cut a 64-bit
 * address.
 */
#pragma once
// Windows types with their Windows widths. This is an LP64 platform, so `long` is never
// used for a Windows type: LONG, DWORD and ULONG stay 32 bits.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using UCHAR = std::uint8_t;
using WORD = std::uint16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using REFERENCE_TIME = LONGLONG;  // 100 ns units

// Wide texts are UTF-16, as COM passes them.
using WCHAR = char16_t;
using OLECHAR = WCHAR;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HWND = void*;
using HICON = void*;
using HBITMAP = void*;
using HDC = void*;
using FARPROC = void (*)();

#ifndef TRUE
// BOOL is a 32-bit integer in which other non-zero values also count as true, so compare with
// FALSE rather than with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// A failed CreateFileA gives this value, not null, so a null check does not catch it. A constexpr
// constant cannot hold it, as reinterpret_cast is barred from constant expressions.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// On Windows a wait for several objects adds the handle's index to this; 64 handles give 0 to 63,
// below WAIT_ABANDONED.
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
static_assert(sizeof(RECT) == 16);

struct SIZE {
  LONG cx;
  LONG cy;
};

struct POINT {
  LONG x;
  LONG y;
};

// Window-message parameters and results: pointer-sized, as on 64-bit Windows.
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

struct LARGE_INTEGER_PARTS {
  DWORD LowPart;
  LONG HighPart;
};

// On a little-endian host QuadPart 0x100000002 reads as LowPart 2 and HighPart 1; the sign lies in
// HighPart alone.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8);
using PLARGE_INTEGER = LARGE_INTEGER*;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;
