#pragma once
// Bounded big-endian reading over a byte span: every read answers false when the bytes run
// out and leaves the position where it was.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qtml {

class CByteReader {
 public:
  explicit CByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  size_t Position() const { return m_pos; }
  size_t Remaining() const { return m_bytes.size() - m_pos; }
  std::span<const std::uint8_t> Rest() const { return m_bytes.subspan(m_pos); }

  bool U8(std::uint8_t& v) { return Read(1, v); }
  bool U16(std::uint16_t& v) { return Read(2, v); }
  bool U32(std::uint32_t& v) { return Read(4, v); }
  bool U64(std::uint64_t& v) { return Read(8, v); }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    m_pos += n;
    return true;
  }
  bool Bytes(size_t n, std::span<const std::uint8_t>& out) {
    if (n > Remaining()) return false;
    out = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return true;
  }

 private:
  template <typename T>
  bool Read(size_t n, T& v) {
    if (n > Remaining()) return false;
    std::uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | m_bytes[m_pos + i];
    v = T(value);
    m_pos += n;
    return true;
  }

  std::span<const std::uint8_t> m_bytes;
  size_t m_pos = 0;
};

// Writes big-endian numbers into a byte vector and back-patches atom sizes.
class CAtomWriter {
 public:
  explicit CAtomWriter(std::vector<std::uint8_t>& out) : m_out(out) {}

  size_t Begin(std::uint32_t type) {
    size_t start = m_out.size();
    U32(0);
    U32(type);
    return start;
  }
  // Atoms built in memory stay below 4 GiB; a larger one marks the writer failed.
  void End(size_t start) {
    std::uint64_t size = m_out.size() - start;
    if (size > 0xFFFFFFFFu) {
      m_failed = true;
      return;
    }
    for (int i = 0; i < 4; ++i) m_out[start + i] = std::uint8_t(size >> (24 - 8 * i));
  }
  void U8(std::uint8_t v) { m_out.push_back(v); }
  void U16(std::uint16_t v) { Put(v, 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void U64(std::uint64_t v) { Put(v, 8); }
  void Bytes(std::span<const std::uint8_t> b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }
  bool Failed() const { return m_failed; }

 private:
  void Put(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) m_out.push_back(std::uint8_t(v >> (8 * i)));
  }

  std::vector<std::uint8_t>& m_out;
  bool m_failed = false;
};

}  // namespace qtml
