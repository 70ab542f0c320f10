/*
 * Turns GUID text into the four-field record and gives that record equality and a hash. ParseGuid
 * gathers the digits into sixteen bytes in text order and only then builds the fields, so the
 * result does not depend on the host's byte order. MakeGuid runs the same parser at compile time.
 * Equality and the hash read the same fields, so equal GUIDs hash alike, as the unordered
 * containers require.
 */
#pragma once
// GUIDs: the Windows record, compile-time construction from the usual text form
// ("f7f6b5cc-d5e5-48a2-8e29-105c3e716001", braces optional), comparison and hashing.

#include <cstddef>
#include <functional>

#include "win32/WinTypes.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

constexpr bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
constexpr bool IsEqualIID(const IID& a, const IID& b) { return a == b; }
constexpr bool IsEqualCLSID(const CLSID& a, const CLSID& b) { return a == b; }

namespace guid_detail {
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace guid_detail

// Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces. Answers false,
// leaving `out` untouched, for anything else.
constexpr bool ParseGuid(const char* text, GUID& out) {
  if (text == nullptr) return false;
  // The count stops at 40, so an overlong text is refused by its length without being read to its
  // end.
  std::size_t len = 0;
  while (text[len] != '\0' && len < 40) ++len;
  std::size_t pos = 0;
  bool braced = false;
  if (len == 38 && text[0] == '{' && text[37] == '}') {
    braced = true;
    pos = 1;
  } else if (len != 36) {
    return false;
  }
  (void)braced;
  BYTE bytes[16] = {};
  int nibble = 0;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[pos + i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    const int v = guid_detail::HexValue(c);
    if (v < 0) return false;
    // An even digit fills the high half of a byte and an odd one the low half: 'f' then '7' gives
    // 0xF0, then 0xF7. The 36 places less four dashes leave 32 digits, exactly filling the array.
    bytes[nibble / 2] = static_cast<BYTE>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
    ++nibble;
  }
  GUID g{};
  // Most significant byte first: f7 f6 b5 cc becomes 0xF7F6B5CC.
  g.Data1 =
      (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | DWORD(bytes[3]);
  g.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  out = g;
  return true;
}

// Compile-time GUID from its text; a malformed text fails to compile where used constexpr.
consteval GUID MakeGuid(const char* text) {
  GUID g{};
  // Reaching a throw is no constant expression, which is what stops the compilation.
  if (!ParseGuid(text, g)) throw "malformed GUID text";
  return g;
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Writes "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower case, no braces) into 37 bytes.
void FormatGuid(const GUID& g, char out[37]);

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::size_t h = g.Data1;
    // Multiplying before each XOR makes a field's position count; unsigned overflow merely wraps.
    h = h * 1000003u ^ g.Data2;
    h = h * 1000003u ^ g.Data3;
    for (BYTE b : g.Data4) h = h * 1000003u ^ b;
    return h;
  }
};
