#include "tags/MemoryTagFile.h"

#include <cstring>

bool CMemoryTagFile::ReadAt(std::uint64_t offset, void* bytes, std::uint32_t n) {
  if (offset > mBytes.size() || n > mBytes.size() - offset) {
    return false;
  }
  if (n != 0) {
    std::memcpy(bytes, mBytes.data() + offset, n);
  }
  return true;
}

bool CMemoryTagFile::WriteAt(std::uint64_t offset, const void* bytes, std::uint32_t n) {
  if (offset > mBytes.size()) {
    return false;
  }
  const bool fail = mWrites++ == mFailAt;
  const std::uint32_t keep = fail ? n / 2 : n;
  if (offset + keep > mBytes.size()) {
    mBytes.resize(offset + keep);
  }
  if (keep != 0) {
    std::memcpy(mBytes.data() + offset, bytes, keep);
  }
  return !fail;
}

bool CMemoryTagFile::Truncate(std::uint64_t size) {
  if (size > mBytes.size()) {
    return false;
  }
  mBytes.resize(size);
  return true;
}
