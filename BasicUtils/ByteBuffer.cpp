/*
 * Holds a heap block with a used length and a larger or equal capacity. The adding methods check
 * that the new length fits 32 bits, go through Resize, which calls Allocate only when the capacity
 * is too small, and then write into the space gained. Source bytes that lie in the block are
 * copied aside first.
 */
#include "BasicUtils/ByteBuffer.h"

#include <cstring>
#include <limits>
#include <new>

CByteBuffer::~CByteBuffer() = default;

void CByteBuffer::Clear() {
  m_data.reset();
  m_length = 0;
  m_capacity = 0;
}

void CByteBuffer::SetLength(DWORD n) { m_length = n <= m_capacity ? n : m_capacity; }

bool CByteBuffer::Allocate(DWORD needed, bool keepContents, bool grow) {
  // The growth is computed wide: in 32 bits it would wrap to a block smaller than asked for.
  std::uint64_t size = grow ? std::uint64_t{needed} * 9 / 8 : needed;
  // With `grow`, a request for 100 bytes gives 112; a result above 32 bits is refused before
  // anything changes.
  if (size > std::numeric_limits<DWORD>::max()) return false;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[static_cast<std::size_t>(size)]);
  if (!block) return false;
  if (keepContents && m_data) {
    DWORD kept = m_length <= m_capacity ? m_length : m_capacity;
    std::memcpy(block.get(), m_data.get(), kept);
  }
  // The old block is freed only here, after its bytes were copied, so the earlier failures leave
  // the buffer as it was.
  m_data = std::move(block);
  m_capacity = static_cast<DWORD>(size);
  return true;
}

// Bytes taken from this buffer itself would be freed by a reallocation: copy them first.
std::unique_ptr<BYTE[]> CByteBuffer::CopyIfInside(const void*& bytes, DWORD n) const {
  auto* p = static_cast<const BYTE*>(bytes);
  const BYTE* begin = m_data.get();
  if (!begin || p < begin || p >= begin + m_capacity) return nullptr;
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[n]);
  if (copy) std::memcpy(copy.get(), p, n);
  // Null here means the copy failed, which callers test; for bytes outside the block the pointer
  // stays as given.
  bytes = copy.get();
  return copy;
}

bool CByteBuffer::Resize(DWORD newLength, bool keepContents, bool grow) {
  if (newLength > m_capacity && !Allocate(newLength, keepContents, grow)) return false;
  m_length = newLength;
  return true;
}

bool CByteBuffer::Reserve(DWORD n, bool keepContents, bool grow) {
  if (n <= m_capacity) return true;
  return Allocate(n, keepContents, grow);
}

DWORD CByteBuffer::Append(const void* bytes, DWORD n) {
  if (n == 0 || !bytes) return 0;
  DWORD old = m_length;
  if (n > std::numeric_limits<DWORD>::max() - old) return 0;
  auto copy = CopyIfInside(bytes, n);
  if (!bytes || !Resize(old + n, true, true)) return 0;
  std::memcpy(m_data.get() + old, bytes, n);
  return n;
}

DWORD CByteBuffer::AppendZeros(DWORD n) {
  if (n == 0) return 0;
  DWORD old = m_length;
  if (n > std::numeric_limits<DWORD>::max() - old) return 0;
  if (!Resize(old + n, true, true)) return 0;
  std::memset(m_data.get() + old, 0, n);
  return n;
}

bool CByteBuffer::Insert(const void* bytes, DWORD n, DWORD offset) {
  DWORD old = m_length;
  if (offset > old) return false;
  if (n == 0) return true;
  if (!bytes || n > std::numeric_limits<DWORD>::max() - old) return false;
  auto copy = CopyIfInside(bytes, n);
  if (!bytes || !Resize(old + n, true, true)) return false;
  // The ranges may overlap, hence memmove: with length 10, offset 4 and n 3, six bytes move from 4
  // to 7.
  std::memmove(m_data.get() + offset + n, m_data.get() + offset, old - offset);
  std::memcpy(m_data.get() + offset, bytes, n);
  return true;
}

bool CByteBuffer::Assign(const CByteBuffer& other) {
  if (&other == this) return true;
  Clear();
  if (other.m_length == 0 || !other.m_data) return true;
  // The old bytes are already gone, so a failed Append leaves this buffer empty.
  return Append(other.m_data.get(), other.m_length) == other.m_length;
}
