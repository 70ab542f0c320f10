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
  explicit CByteReader(std::span<const std::uint8_t> bytes) : mBytes(bytes) {}

  size_t Position() const { return mPos; }
  size_t Remaining() const { return mBytes.size() - mPos; }
  std::span<const std::uint8_t> Rest() const { return mBytes.subspan(mPos); }

  bool U8(std::uint8_t& v) { return Read(1, v); }
  bool U16(std::uint16_t& v) { return Read(2, v); }
  bool U32(std::uint32_t& v) { return Read(4, v); }
  bool U64(std::uint64_t& v) { return Read(8, v); }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    mPos += n;
    return true;
  }
  bool Bytes(size_t n, std::span<const std::uint8_t>& out) {
    if (n > Remaining()) return false;
    out = mBytes.subspan(mPos, n);
    mPos += n;
    return true;
  }

 private:
  template <typename T>
  bool Read(size_t n, T& v) {
    if (n > Remaining()) return false;
    std::uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | mBytes[mPos + i];
    v = T(value);
    mPos += n;
    return true;
  }

  std::span<const std::uint8_t> mBytes;
  size_t mPos = 0;
};

// Writes big-endian numbers into a byte vector and back-patches atom sizes.
class CAtomWriter {
 public:
  explicit CAtomWriter(std::vector<std::uint8_t>& out) : mOut(out) {}

  size_t Begin(std::uint32_t type) {
    size_t start = mOut.size();
    U32(0);
    U32(type);
    return start;
  }
  // Atoms built in memory stay below 4 GiB; a larger one marks the writer failed.
  void End(size_t start) {
    std::uint64_t size = mOut.size() - start;
    if (size > 0xFFFFFFFFu) {
      mFailed = true;
      return;
    }
    for (int i = 0; i < 4; ++i) mOut[start + i] = std::uint8_t(size >> (24 - 8 * i));
  }
  void U8(std::uint8_t v) { mOut.push_back(v); }
  void U16(std::uint16_t v) { Put(v, 2); }
  void U32(std::uint32_t v) { Put(v, 4); }
  void U64(std::uint64_t v) { Put(v, 8); }
  void Bytes(std::span<const std::uint8_t> b) { mOut.insert(mOut.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { mOut.insert(mOut.end(), n, 0); }
  bool Failed() const { return mFailed; }

 private:
  void Put(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) mOut.push_back(std::uint8_t(v >> (8 * i)));
  }

  std::vector<std::uint8_t>& mOut;
  bool mFailed = false;
};

}  // namespace qtml
