#pragma once
// A re-entrant Win32 critical section and its scoped lock.

#include "win32/Sync.h"

class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_section); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  virtual ~CCriticalSection() { DeleteCriticalSection(&m_section); }

  bool Lock() {
    EnterCriticalSection(&m_section);
    return true;
  }
  bool Unlock() {
    LeaveCriticalSection(&m_section);
    return true;
  }

 private:
  CRITICAL_SECTION m_section;
};

// Enters the section at construction when `lockNow` is set, and leaves it at destruction
// only in that case.
class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CCriticalSection& section, bool lockNow = true)
      : m_section(section), m_locked(lockNow) {
    if (m_locked) m_section.Lock();
  }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;
  ~CCriticalSectionLock() {
    if (m_locked) m_section.Unlock();
  }

 private:
  CCriticalSection& m_section;
  bool m_locked;
};
