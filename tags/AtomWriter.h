#pragma once
// Builds big-endian atoms at the end of a CByteBuffer, as the movie layer's atom writer does:
// Begin writes a header with a zero size, End back-patches it. A write that cannot grow the
// buffer (no memory, or past the buffer's 32-bit length) fails the writer; a failed writer
// writes nothing more, so the caller checks Failed once, after the whole block.

#include <cstddef>

#include "BasicUtils/ByteBuffer.h"
#include "BasicUtils/ByteOrder.h"
#include "win32/WinTypes.h"

class CAtomWriter {
 public:
  explicit CAtomWriter(CByteBuffer& out) : m_out(out) {}
  CAtomWriter(const CAtomWriter&) = delete;
  CAtomWriter& operator=(const CAtomWriter&) = delete;

  // The header of an atom whose size End fills in; answers where it begins.
  DWORD Begin(DWORD type) {
    const DWORD start = m_out.Length();
    U32(0);
    U32(type);
    return start;
  }
  // The atom begun at `start` ends here.
  void End(DWORD start) {
    if (m_failed) return;
    StoreBE32(m_out.At(start), m_out.Length() - start);
  }

  void U32(DWORD value) {
    BYTE bytes[4];
    StoreBE32(bytes, value);
    Bytes(bytes, sizeof bytes);
  }
  void Bytes(const void* bytes, std::size_t n) {
    if (m_failed || n == 0) return;
    if (n > 0xFFFFFFFFu || m_out.Append(bytes, DWORD(n)) != n) m_failed = true;
  }
  void Zeros(DWORD n) {
    if (m_failed || n == 0) return;
    if (m_out.AppendZeros(n) != n) m_failed = true;
  }

  bool Failed() const { return m_failed; }

 private:
  CByteBuffer& m_out;
  bool m_failed = false;
};
