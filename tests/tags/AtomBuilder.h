#pragma once
// Builds small MP4 files in code: atoms from their type and contents, with sizes computed
// or given (to make the malformed ones).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace atoms {

using Bytes = std::vector<std::uint8_t>;

inline void PutBE32(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v >> 24));
  b.push_back(std::uint8_t(v >> 16));
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}

// Does no bounds check: at + 3 must lie inside b.
inline std::uint32_t BE32(const Bytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | std::uint32_t(b[at + 3]);
}

inline std::string TypeAt(const Bytes& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&b[at]), 4);
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Bytes step by 7 and wrap at 256, so seed 3 gives 3, 10, 17, and a block shifted by a few bytes
// no longer compares equal.
inline Bytes Filler(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(seed + i * 7);
  return out;
}

// An atom whose size field says `size`, whatever its contents are.
inline Bytes RawAtom(std::uint32_t size, const char* type, const Bytes& contents = {}) {
  Bytes out(8 + contents.size());
  for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(size >> (24 - 8 * i));
  std::memcpy(&out[4], type, 4);
  std::copy(contents.begin(), contents.end(), out.begin() + 8);
  return out;
}

inline Bytes Atom(const char* type, const Bytes& contents = {}) {
  return RawAtom(std::uint32_t(8 + contents.size()), type, contents);
}

inline Bytes Ftyp(const char* brand = "isom") {
  return Atom("ftyp", Cat({Text(brand), Bytes{0, 0, 2, 0}, Text("isomiso2mp41")}));
}
// A full box: version and flags 0, then the contents.
inline Bytes FullAtom(const char* type, const Bytes& contents = {}) {
  return Atom(type, Cat({Bytes(4, 0), contents}));
}
// A track whose media lies at `chunks` in the file, with its data reference: media in this
// file (flag 1) or in another.
inline Bytes Trak(std::initializer_list<std::uint32_t> chunks, bool inThisFile = true) {
  Bytes table;
  PutBE32(table, std::uint32_t(chunks.size()));
  for (std::uint32_t c : chunks) PutBE32(table, c);
  const Bytes url = Atom("url ", Bytes{0, 0, 0, std::uint8_t(inThisFile ? 1 : 0)});
  const Bytes dinf = Atom("dinf", FullAtom("dref", Cat({Bytes{0, 0, 0, 1}, url})));
  const Bytes stbl = Atom("stbl", Cat({FullAtom("stsz", Bytes(8, 0)), FullAtom("stco", table)}));
  return Atom("trak",
              Atom("mdia", Cat({FullAtom("mdhd", Bytes(20, 0)), Atom("minf", Cat({dinf, stbl}))})));
}
inline Bytes Mdat(std::size_t n = 64) { return Atom("mdat", Filler(n, 3)); }
inline Bytes Moov(std::initializer_list<Bytes> children = {}) {
  return Atom("moov", Cat({Atom("mvhd", Filler(100, 9)), Cat(children)}));
}

}  // namespace atoms
