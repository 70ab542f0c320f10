#pragma once
// The settings a QuickTime filter hands its exporter as bytes and reads back (the length
// first, then the bytes). They have a lock of their own: a property page sets them while an
// export reads them.

#include <cstring>
#include <mutex>

#include "BasicUtils/ByteBuffer.h"

class CSettingsBytes {
 public:
  void Set(const BYTE* data, DWORD size) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bytes.SetLength(0);
    if (size > 0 && data != nullptr) m_bytes.Append(data, size);
  }
  void Get(BYTE* buffer, DWORD* size) const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (size != nullptr) *size = m_bytes.Length();
    if (buffer != nullptr && m_bytes.Length() > 0)
      std::memcpy(buffer, m_bytes.Data(), m_bytes.Length());
  }
  // Calls use(data, size) with the bytes held still.
  template <typename Use>
  void With(Use&& use) const {
    std::lock_guard<std::mutex> hold(m_lock);
    use(static_cast<const BYTE*>(m_bytes.Data()), m_bytes.Length());
  }

 private:
  mutable std::mutex m_lock;
  CByteBuffer m_bytes;
};
