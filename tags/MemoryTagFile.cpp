/*
 * Keeps the file's bytes in a vector; WriteAt and Grow draw on one write counter, which picks the
 * call that fails.
 */
#include "tags/MemoryTagFile.h"

#include <cstring>

bool CMemoryTagFile::ReadAt(std::uint64_t offset, void* bytes, std::uint32_t n) {
  // Subtracting after the offset check keeps a huge offset from wrapping the sum.
  if (offset > m_bytes.size() || n > m_bytes.size() - offset) {
    return false;
  }
  if (n != 0) {
    std::memcpy(bytes, m_bytes.data() + offset, n);
  }
  return true;
}

bool CMemoryTagFile::WriteAt(std::uint64_t offset, const void* bytes, std::uint32_t n) {
  if (offset > m_bytes.size()) {
    return false;
  }
  // A failing write of 7 bytes still stores the first 3, leaving the half-changed content a caller
  // must undo.
  const bool fail = m_writes++ == m_failAt;
  const std::uint32_t keep = fail ? n / 2 : n;
  if (offset + keep > m_bytes.size()) {
    m_bytes.resize(offset + keep);
  }
  if (keep != 0) {
    std::memcpy(m_bytes.data() + offset, bytes, keep);
  }
  return !fail;
}

bool CMemoryTagFile::Truncate(std::uint64_t size) {
  if (size > m_bytes.size()) {
    return false;
  }
  m_bytes.resize(size);
  return true;
}

bool CMemoryTagFile::Grow(std::uint64_t size) {
  if (size < m_bytes.size() || m_writes++ == m_failAt) {
    return false;
  }
  m_bytes.resize(size);
  return true;
}
