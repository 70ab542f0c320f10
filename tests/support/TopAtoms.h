#pragma once
// The top-level atoms (boxes) of an ISO/QuickTime file, read from the file as it lies.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

struct TopAtom {
  std::string type;
  std::uint64_t offset;
  std::uint64_t size;
};

// As far as they read; `whole` says whether they cover the file (no header cut short, no size
// below 8 or past the end: the atom that has one is the last given).
inline std::vector<TopAtom> TopLevelAtoms(const std::string& path, bool* whole = nullptr) {
  std::vector<TopAtom> atoms;
  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  bool covered = !ec && in;
  for (std::uint64_t pos = 0; covered && pos < fileSize;) {
    unsigned char h[16] = {};
    in.seekg(std::streamoff(pos));
    if (fileSize - pos < 8 || !in.read(reinterpret_cast<char*>(h), 8)) {
      covered = false;
      break;
    }
    std::uint64_t size = (std::uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
    if (size == 1 && in.read(reinterpret_cast<char*>(h + 8), 8)) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
    } else if (size == 0) {
      size = fileSize - pos;  // to the end of the file
    }
    atoms.push_back({std::string(reinterpret_cast<char*>(h) + 4, 4), pos, size});
    covered = size >= 8 && size <= fileSize - pos;
    pos += size;
  }
  if (whole != nullptr) *whole = covered;
  return atoms;
}

// The atoms' types in order ("ftyp moov mdat"), " ?" after them where they do not cover the
// file, "?" for a file that cannot be read.
inline std::string TopAtomOrder(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == std::uintmax_t(-1) || ec) return "?";
  bool whole = true;
  std::string order;
  for (const TopAtom& a : TopLevelAtoms(path, &whole)) order += (order.empty() ? "" : " ") + a.type;
  return whole ? order : order + " ?";
}
