#pragma once
// A growable run of bytes. Not locked: one thread at a time, under its owner's lock.

#include <memory>

#include "win32/WinTypes.h"

class CByteBuffer {
 public:
  CByteBuffer() = default;
  CByteBuffer(const CByteBuffer&) = delete;
  CByteBuffer& operator=(const CByteBuffer&) = delete;
  virtual ~CByteBuffer();

  // Frees the block; length and capacity become 0.
  virtual void Clear();

  DWORD Length() const { return m_length; }
  DWORD Capacity() const { return m_capacity; }
  BYTE* Data() const { return m_data.get(); }
  BYTE* At(DWORD offset) const { return m_data.get() + offset; }

  // Callers set lengths up to the capacity; a larger length is held at the capacity so that
  // the buffer never claims bytes it does not own.
  void SetLength(DWORD n);

  // A block that must grow is allocated at exactly `newLength`, or at newLength * 9 / 8 with
  // `grow`. Answers false and changes nothing when the block cannot be had: allocation
  // failure, or a grown capacity that does not fit 32 bits.
  bool Resize(DWORD newLength, bool keepContents, bool grow);
  // Like Resize, but the length stays; nothing happens when n <= capacity.
  bool Reserve(DWORD n, bool keepContents, bool grow);

  // Answer the number of bytes added: n, or 0 when the buffer could not grow (then it is
  // unchanged). A null `bytes` with n > 0 adds nothing.
  DWORD Append(const void* bytes, DWORD n);
  DWORD AppendZeros(DWORD n);
  // Inserts n bytes before `offset` (0 <= offset <= length).
  bool Insert(const void* bytes, DWORD n, DWORD offset);
  // Becomes a copy of the other buffer's bytes.
  bool Assign(const CByteBuffer& other);

 private:
  bool Allocate(DWORD capacity, bool keepContents, bool grow);
  std::unique_ptr<BYTE[]> CopyIfInside(const void*& bytes, DWORD n) const;

  std::unique_ptr<BYTE[]> m_data;
  DWORD m_length = 0;
  DWORD m_capacity = 0;
};
