#pragma once
// Byte order and 64-bit helpers for big-endian fields. The swaps work in place on values of
// any alignment, such as fields inside a byte buffer.

#include <cstring>

#include "win32/WinTypes.h"

inline void Swap16(void* value) {
  WORD v;
  std::memcpy(&v, value, sizeof v);
  v = __builtin_bswap16(v);
  std::memcpy(value, &v, sizeof v);
}

inline void Swap32(void* value) {
  DWORD v;
  std::memcpy(&v, value, sizeof v);
  v = __builtin_bswap32(v);
  std::memcpy(value, &v, sizeof v);
}

inline void Swap64(void* value) {
  ULONGLONG v;
  std::memcpy(&v, value, sizeof v);
  v = __builtin_bswap64(v);
  std::memcpy(value, &v, sizeof v);
}

constexpr LONGLONG MakeInt64(DWORD low, LONG high) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low);
}

constexpr void SplitInt64(LONGLONG value, DWORD& low, LONG& high) {
  low = static_cast<DWORD>(static_cast<ULONGLONG>(value));
  high = static_cast<LONG>(static_cast<ULONGLONG>(value) >> 32);
}
