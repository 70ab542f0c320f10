#pragma once
// The filters' lock: a re-entrant critical section and its scoped holder. Kept here so that
// the platform needs nothing from the system's own utilities.

#include <mutex>

class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }
  bool TryLock() { return m_mutex.try_lock(); }

  // For condition waits that must release this lock.
  std::recursive_mutex& Mutex() { return m_mutex; }

 private:
  std::recursive_mutex m_mutex;
};

// Holds the lock for its scope. A null lock is allowed and holds nothing.
class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->Lock();
  }
  ~CAutoLock() {
    if (m_lock != nullptr) m_lock->Unlock();
  }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_lock;
};
