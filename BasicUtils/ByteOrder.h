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

// A big-endian 32-bit field at `p`, of any alignment.
inline DWORD LoadBE32(const BYTE* p) {
  return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
}

inline void StoreBE32(BYTE* p, DWORD value) {
  p[0] = BYTE(value >> 24);
  p[1] = BYTE(value >> 16);
  p[2] = BYTE(value >> 8);
  p[3] = BYTE(value);
}

constexpr LONGLONG MakeInt64(DWORD low, LONG high) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low);
}

constexpr void SplitInt64(LONGLONG value, DWORD& low, LONG& high) {
  low = static_cast<DWORD>(static_cast<ULONGLONG>(value));
  high = static_cast<LONG>(static_cast<ULONGLONG>(value) >> 32);
}
