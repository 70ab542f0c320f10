#pragma once
// Text conversion between the system code page (UTF-8 here, so CP_ACP and CP_UTF8 agree)
// and UTF-16 wide texts. Paths are bytes on this platform, so bytes that are no UTF-8 are not
// lost: each travels as a lone surrogate U+DC80-U+DCFF and comes back as the same byte (with
// MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS they are refused). Other unpaired surrogates
// become U+FFFD.
//
// A source length of -1 means zero-terminated and counts the zero; a destination size of 0
// asks for the size needed. Too small a destination gives 0 and ERROR_INSUFFICIENT_BUFFER.

#include <string>
#include <string_view>

#include "win32/LastError.h"
#include "win32/WinTypes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR wide,
                        int wideChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR bytes,
                        int byteCount, LPCSTR defaultChar, BOOL* usedDefaultChar);

std::u16string WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::u16string_view text);

// Length of a zero-terminated wide text, in UTF-16 units.
inline std::size_t WideLength(LPCWSTR text) {
  return text == nullptr ? 0 : std::char_traits<char16_t>::length(text);
}
