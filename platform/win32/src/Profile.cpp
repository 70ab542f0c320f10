#include "win32/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Profiles are small; a larger file is read up to this size.
constexpr std::size_t kMaxProfileBytes = 16 * 1024 * 1024;

std::string_view Trim(std::string_view text) {
  const char* spaces = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(spaces);
  return text.substr(first, last - first + 1);
}

// Folds ASCII letters only; bytes from 0x80 up must match exactly, so accented letters in UTF-8
// stay case-sensitive.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

struct Section {
  std::string_view name;
  std::vector<Entry> entries;
};

bool ReadProfile(const char* fileName, std::string& text) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return false;
  // As far as the file goes: a buffer of the cap for each read would be 16 MB made, filled and
  // freed each time, and a freed block that large teaches the C library to keep blocks up to its
  // size in its arenas for good.
  char block[4096];
  while (text.size() < kMaxProfileBytes) {
    in.read(block, static_cast<std::streamsize>(
                       std::min<std::size_t>(sizeof block, kMaxProfileBytes - text.size())));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.erase(0, 3);
  return true;
}

std::vector<Section> Parse(std::string_view text) {
  std::vector<Section> sections;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // Trimming also removes the '\r' of CRLF line ends.
    const std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Text after the first ']' is ignored, and without a ']' the rest of the line is the name:
      // "[ Main ] x" and "[Main" both give "Main".
      const std::size_t close = line.find(']');
      sections.push_back(
          {Trim(line.substr(1,
                            close == std::string_view::npos ? std::string_view::npos : close - 1)),
           {}});
      continue;
    }
    if (sections.empty()) continue;  // pairs before the first section belong to none
    const std::size_t equals = line.find('=');
    // A line without '=' becomes a key with an empty value, so key lists show it and a lookup
    // finds it instead of using the default.
    if (equals == std::string_view::npos) {
      sections.back().entries.push_back({line, {}});
    } else {
      // Only the first '=' splits: "a=b=c" has the value "b=c". Quotes come off after trimming, so
      // spaces inside them survive.
      std::string_view value = Trim(line.substr(equals + 1));
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
      sections.back().entries.push_back({Trim(line.substr(0, equals)), value});
    }
  }
  return sections;
}

// Copies `text` cut to the buffer, zero-terminated; answers the characters copied.
DWORD CopyValue(std::string_view text, LPSTR out, DWORD size) {
  // `size` must be at least 1, or size - 1 would wrap; GetPrivateProfileStringA turns 0 away
  // first. "abcdef" with size 4 gives "abc" and answers 3.
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

// A list of zero-terminated names ended by a second zero. When the list does not fit,
// it is cut and ended with two zeros, answering size - 2, as Windows does.
DWORD CopyList(const std::vector<std::string_view>& names, LPSTR out, DWORD size) {
  if (size < 2) {
    if (size == 1) out[0] = '\0';
    return 0;
  }
  std::size_t used = 0;
  for (std::string_view name : names) {
    if (used + name.size() + 1 > size - 1) {
      const std::size_t room = size - 2 - used;
      if (room > 0 && !name.empty())
        std::memcpy(out + used, name.data(), room < name.size() ? room : name.size());
      out[size - 2] = '\0';
      out[size - 1] = '\0';
      return size - 2;
    }
    if (!name.empty()) std::memcpy(out + used, name.data(), name.size());
    used += name.size();
    out[used++] = '\0';
  }
  out[used] = '\0';
  // An empty list also ends in two zeros, so a caller walking the names stops at once.
  if (used == 0 && size >= 2) out[1] = '\0';
  return static_cast<DWORD>(used);
}

DWORD CopyDefault(LPCSTR defaultValue, LPSTR out, DWORD size) {
  // Windows drops trailing spaces of the default.
  std::string_view text =
      defaultValue == nullptr ? std::string_view() : std::string_view(defaultValue);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return CopyValue(text, out, size);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned,
                               DWORD size, LPCSTR fileName) {
  if (returned == nullptr || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string text;
  if (fileName == nullptr || !ReadProfile(fileName, text)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    if (section == nullptr || key == nullptr) return CopyList({}, returned, size);
    return CopyDefault(defaultValue, returned, size);
  }
  const std::vector<Section> sections = Parse(text);
  // Set before the search: a hit leaves it as it is, a miss replaces it below.
  SetLastError(ERROR_SUCCESS);
  if (section == nullptr) {
    std::vector<std::string_view> names;
    for (const Section& s : sections) names.push_back(s.name);
    return CopyList(names, returned, size);
  }
  // Names from the file were trimmed by Parse, so the wanted name must be trimmed too or it could
  // not match.
  const std::string_view wantedSection = Trim(section);
  for (const Section& s : sections) {
    if (!EqualNoCase(s.name, wantedSection)) continue;
    if (key == nullptr) {
      std::vector<std::string_view> keys;
      for (const Entry& e : s.entries) keys.push_back(e.key);
      return CopyList(keys, returned, size);
    }
    const std::string_view wantedKey = Trim(key);
    for (const Entry& e : s.entries)
      if (EqualNoCase(e.key, wantedKey)) return CopyValue(e.value, returned, size);
    // A later section of the same name is not searched: the first match wins.
    break;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  if (key == nullptr) return CopyList({}, returned, size);
  return CopyDefault(defaultValue, returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  char buffer[64];
  const DWORD n = GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, fileName);
  // An entry with an empty value counts as missing here and gives the default.
  if (n == 0) return static_cast<UINT>(defaultValue);
  // Leading digits only, as Windows reads them ("12abc" is 12, "abc" is 0).
  char* end = nullptr;
  const long long value = std::strtoll(buffer, &end, 10);
  if (end == buffer) return 0;
  // Keeps the low 32 bits, so "-1" comes back as 4294967295.
  return static_cast<UINT>(value);
}
