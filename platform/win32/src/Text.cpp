#include "win32/Text.h"

#include <cstring>
#include <limits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
         codePage == CP_UTF8;
}

// Decodes one code point from [p, end); advances p. Answers false for a malformed sequence,
// p then past the lead byte and the continuation bytes that were valid so far.
bool DecodeUtf8(const unsigned char*& p, const unsigned char* end, char32_t& cp) {
  const unsigned char lead = *p++;
  if (lead < 0x80) {
    cp = lead;
    return true;
  }
  int extra;
  char32_t minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    return false;
  }
  for (int i = 0; i < extra; ++i) {
    if (p == end || (*p & 0xC0) != 0x80) return false;
    const char32_t next = (cp << 6) | (*p & 0x3F);
    // Overlong forms, surrogates and values past U+10FFFF show in the second byte; that
    // byte is then left to be read again, so each bad byte gives one replacement.
    if (i == 0) {
      if (extra == 2 && lead == 0xE0 && next < 0x20) return false;
      if (extra == 2 && lead == 0xED && next >= 0x360) return false;
      if (extra == 3 && lead == 0xF0 && next < 0x10) return false;
      if (extra == 3 && lead == 0xF4 && next > 0x10F) return false;
    }
    cp = next;
    ++p;
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  return true;
}

// Decodes one code point from UTF-16; an unpaired surrogate is malformed.
bool DecodeUtf16(const char16_t*& p, const char16_t* end, char32_t& cp) {
  const char16_t unit = *p++;
  if (unit < 0xD800 || unit > 0xDFFF) {
    cp = unit;
    return true;
  }
  if (unit >= 0xDC00 || p == end || *p < 0xDC00 || *p > 0xDFFF) return false;
  cp = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
  ++p;
  return true;
}

int EncodeUtf8(char32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

int EncodeUtf16(char32_t cp, char16_t out[2]) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Bytes that are no UTF-8 travel as lone surrogates U+DC80-U+DCFF, one for each byte, and come
// back as the same bytes: a path is bytes, and a name that is not UTF-8 still names its file.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// Decodes one code point; for a malformed sequence, escapes its first byte alone (false, with
// `p` just past that byte), so that each bad byte has its own escape.
bool DecodeUtf8OrEscape(const unsigned char*& p, const unsigned char* end, char32_t& cp) {
  const unsigned char* start = p;
  if (DecodeUtf8(p, end, cp)) return true;
  p = start + 1;
  cp = 0xDC00 + *start;  // a malformed sequence never starts with an ASCII byte
  return false;
}

// After DecodeUtf16 failed on the unit before `p`: the byte an escape stands for (1), or 0.
int UnescapeByte(const char16_t* p, char out[4]) {
  const char16_t unit = p[-1];
  if (unit < kFirstEscape || unit > kLastEscape) return 0;
  out[0] = static_cast<char>(unit - 0xDC00);
  return 1;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR wide,
                        int wideChars) {
  if (!IsUtf8CodePage(codePage) || source == nullptr || sourceBytes < -1 || sourceBytes == 0 ||
      wideChars < 0 || (wideChars > 0 && wide == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t length =
      sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<std::size_t>(sourceBytes);
  const auto* p = reinterpret_cast<const unsigned char*>(source);
  const auto* end = p + length;
  std::size_t written = 0;
  while (p < end) {
    char32_t cp;
    if (!DecodeUtf8OrEscape(p, end, cp) && (flags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    char16_t units[2];
    const int n = EncodeUtf16(cp, units);
    if (wideChars > 0) {
      if (written + n > static_cast<std::size_t>(wideChars)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      for (int i = 0; i < n; ++i) wide[written + i] = units[i];
    }
    written += n;
    if (written > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceChars, LPSTR bytes,
                        int byteCount, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  // As on Windows, UTF-8 takes no default character.
  if (!IsUtf8CodePage(codePage) || source == nullptr || sourceChars < -1 || sourceChars == 0 ||
      byteCount < 0 || (byteCount > 0 && bytes == nullptr) ||
      (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  const std::size_t length =
      sourceChars == -1 ? WideLength(source) + 1 : static_cast<std::size_t>(sourceChars);
  const char16_t* p = source;
  const char16_t* end = p + length;
  std::size_t written = 0;
  while (p < end) {
    char32_t cp;
    char out[4];
    int n = 0;
    if (!DecodeUtf16(p, end, cp)) {
      if (flags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      n = UnescapeByte(p, out);
      cp = kReplacement;
    }
    if (n == 0) n = EncodeUtf8(cp, out);
    if (byteCount > 0) {
      if (written + n > static_cast<std::size_t>(byteCount)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      std::memcpy(bytes + written, out, n);
    }
    written += n;
    if (written > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  return static_cast<int>(written);
}

std::u16string WideFromAnsi(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    char32_t cp;
    DecodeUtf8OrEscape(p, end, cp);
    char16_t units[2];
    out.append(units, EncodeUtf16(cp, units));
  }
  return out;
}

std::string AnsiFromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  while (p < end) {
    char32_t cp;
    char bytes[4];
    int n = 0;
    if (!DecodeUtf16(p, end, cp)) {
      n = UnescapeByte(p, bytes);
      cp = kReplacement;
    }
    if (n == 0) n = EncodeUtf8(cp, bytes);
    out.append(bytes, n);
  }
  return out;
}
