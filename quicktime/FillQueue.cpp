/*
 * Passes timed samples from a producer thread to a consumer thread through a list of filled
 * buffers in arrival order, a list of free ones for reuse, and the one the consumer reads. Push
 * takes a free buffer, fills it unlocked and queues it; WaitForData recycles the current buffer
 * and moves the oldest filled one into its place. Start must come before the first Push, as an
 * inactive queue refuses samples. Stop, EndInput and Deactivate clear the same active flag and
 * wake the waiters.
 */
#include "quicktime/FillQueue.h"

#include <chrono>
#include <new>

namespace {
constexpr DWORD kPrefillTimeout = 4000;  // ms
}  // namespace

CFillQueue::CFillQueue() = default;

CFillQueue::~CFillQueue() { Stop(); }

bool CFillQueue::Start() {
  CCriticalSectionLock lock(m_lock, true);
  m_inputEnded = false;
  m_timedOut = false;
  m_active = true;
  return true;
}

bool CFillQueue::IsActive() { return m_active; }

void CFillQueue::Stop() {
  m_active = false;
  WakeAll();
}

void CFillQueue::EndInput() {
  m_inputEnded = true;
  Deactivate();
}

void CFillQueue::Deactivate() {
  m_active = false;
  WakeAll();
}

void CFillQueue::WakeAll() {
  {
    // Taken and left so that a waiter between its check and its wait cannot miss this.
    CCriticalSectionLock lock(m_lock, true);
  }
  // Producer, prefill wait and consumer share this condition variable, so all are woken and each
  // tests its own condition.
  m_changed.notify_all();
}

size_t CFillQueue::QueuedCount() {
  CCriticalSectionLock lock(m_lock, true);
  return m_filled.size();
}

bool CFillQueue::Push(const BYTE* data, DWORD size, double start, double stop) {
  if (!m_active) return false;
  std::unique_ptr<CTimedBuffer> buffer;
  {
    // The wait releases this re-entrant lock just once, so a caller must not already hold
    // QueueLock().
    std::unique_lock<SLockable> lock(m_lockable);
    m_changed.wait(lock, [&] { return !m_active || m_filled.size() < kMaxQueued; });
    if (!m_active) return false;
    if (!m_free.empty()) {
      buffer = std::move(m_free.back());
      m_free.pop_back();
    }
  }
  if (!buffer) buffer.reset(new (std::nothrow) CTimedBuffer());
  if (!buffer) return false;
  // Copied outside the lock: the consumer keeps reading its current buffer meanwhile.
  const bool filled = Fill(*buffer, data, size, start, stop);
  CCriticalSectionLock lock(m_lock, true);
  if (!filled) {
    m_free.push_back(std::move(buffer));
    return false;
  }
  m_filled.push_back(std::move(buffer));
  m_changed.notify_all();
  return true;
}

bool CFillQueue::Fill(CTimedBuffer& buffer, const BYTE* data, DWORD size, double start,
                      double stop) {
  if (data == nullptr && size > 0) return false;
  buffer.SetLength(0);
  if (size > 0 && buffer.Append(data, size) != size) return false;
  // SetTimes takes a length, not an end: 2.0 to 2.5 becomes start 2.0 and length 0.5.
  buffer.SetTimes(start, stop - start);
  return true;
}

void CFillQueue::SetSuspended(bool suspended) {
  std::lock_guard<SLockable> lock(m_lockable);
  m_suspended = suspended;
  m_changed.notify_all();
}

void CFillQueue::WaitForPrefill() {
  std::unique_lock<SLockable> lock(m_lockable);
  m_changed.wait_for(lock, std::chrono::milliseconds(kPrefillTimeout),
                     [&] { return !m_active || m_filled.size() >= kPrefillCount; });
}

bool CFillQueue::WaitForData(DWORD timeout) {
  std::unique_lock<SLockable> lock(m_lockable);
  // A pointer got from Current() is stale from here on, as the producer may refill that buffer.
  if (m_current) m_free.push_back(std::move(m_current));
  m_changed.notify_all();
  // Only this queue's producer and its state wake this consumer: several exports in one
  // process never take each other's wake-ups.
  const auto ready = [&] { return !m_filled.empty() || !m_active; };
  bool arrived = false;
  // With a timeout of 5000, a pause after 3000 ms waits without limit, and going on gives the
  // consumer a fresh 5000.
  for (;;) {
    if (m_suspended) {
      m_changed.wait(lock, [&] { return ready() || !m_suspended; });
    } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeout),
                                   [&] { return ready() || m_suspended; })) {
      break;
    }
    if (ready()) {
      arrived = true;
      break;
    }
    // A pause came or went: the wait starts again from now.
  }
  if (m_filled.empty()) {
    if (!arrived) m_timedOut = true;
    return false;
  }
  m_current = std::move(m_filled.front());
  m_filled.pop_front();
  m_changed.notify_all();
  return true;
}

CTimedBuffer* CFillQueue::PutBackCurrent() {
  CCriticalSectionLock lock(m_lock, true);
  std::unique_ptr<CTimedBuffer> spare;
  if (!m_free.empty()) {
    spare = std::move(m_free.front());
    m_free.erase(m_free.begin());
  } else {
    spare.reset(new (std::nothrow) CTimedBuffer());
    if (!spare) return nullptr;
  }
  // The front place keeps the order: the next WaitForData returns this same buffer. The list may
  // then hold kMaxQueued + 1, and Push waits until it is below the limit again.
  if (m_current) m_filled.push_front(std::move(m_current));
  m_current = std::move(spare);
  return m_current.get();
}

void CFillQueue::DeleteBuffers() {
  CCriticalSectionLock lock(m_lock, true);
  m_filled.clear();
  m_free.clear();
  m_current.reset();
}
