#pragma once
// A producer/consumer queue of timed sample buffers: an input pin's streaming thread pushes
// samples, the export component's thread takes them one at a time through WaitForData and
// reads the current buffer in place until it asks for the next.
//
// The queue is bounded: a producer waits while kMaxQueued buffers wait to be consumed, so a
// component slower than its source holds the source back instead of gathering every frame in
// memory. The consumer's end of data and a stop end that wait. Consumed buffers are kept
// and refilled; a buffer's memory only grows.
//
// One lock guards both lists and the current buffer; nobody waits while holding it. A queue
// wakes its own consumer only, however many exports run in the process.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <vector>

#include "BasicUtils/CriticalSection.h"
#include "quicktime/TimedBuffer.h"
#include "win32/WinTypes.h"

class CFillQueue {
 public:
  // At least as many as the prefill wait asks for, so that wait still ends at once.
  static constexpr size_t kMaxQueued = 8;
  static constexpr size_t kPrefillCount = 8;

  CFillQueue();
  CFillQueue(const CFillQueue&) = delete;
  CFillQueue& operator=(const CFillQueue&) = delete;
  virtual ~CFillQueue();

  // Active, with an empty wait state: samples are taken from now on.
  virtual bool Start();
  virtual bool IsActive();
  // Inactive: new samples are refused, those queued are still handed out, then the end.
  virtual void Stop();
  // On the producer's thread: false when the queue is inactive or the sample is refused.
  virtual bool Push(const BYTE* data, DWORD size, double start, double stop);
  // Copies a sample into a buffer the producer holds; false refuses the sample.
  virtual bool Fill(CTimedBuffer& buffer, const BYTE* data, DWORD size, double start, double stop);
  // Waits (at most 4 s) until the first samples have queued up, or the queue turns inactive.
  virtual void WaitForPrefill();

  // The producer's input has ended: the consumer gets the end once the queue is empty.
  void EndInput();
  bool InputEnded() const { return m_inputEnded; }
  // The consumer gave up waiting while the queue was still active.
  bool TimedOut() const { return m_timedOut; }
  // While the export is paused its consumer's wait does not run out; it starts again when the
  // export goes on.
  void SetSuspended(bool suspended);

  size_t QueuedCount();
  // Guards the lists and the current buffer; the sources read their stream's format under it
  // too, as the pin's thread applies it anew with every sample.
  CCriticalSection& QueueLock() { return m_lock; }

 protected:
  // The consumer side. Recycles the current buffer, then waits until a sample is queued
  // (true: it is the current buffer now), the queue is inactive and empty, or `timeout`
  // milliseconds have passed (false; a time-out on an active queue is remembered).
  bool WaitForData(DWORD timeout);
  // The buffer the consumer works on; null when none. Under the consumer's thread only.
  CTimedBuffer* Current() const { return m_current.get(); }
  // Puts the current buffer back at the front and makes a spare one current (the consumer
  // hands out something else first); null when no buffer can be had.
  CTimedBuffer* PutBackCurrent();
  // The consumer saw the end: the queue refuses samples from now on.
  void Deactivate();
  // Frees every buffer.
  void DeleteBuffers();

 private:
  // condition_variable_any takes the queue's re-entrant lock through this.
  struct SLockable {
    CCriticalSection& section;
    void lock() { section.Lock(); }
    void unlock() { section.Unlock(); }
  };
  void WakeAll();

  CCriticalSection m_lock;
  SLockable m_lockable{m_lock};
  std::condition_variable_any m_changed;  // a sample queued or taken, or the state changed
  std::deque<std::unique_ptr<CTimedBuffer>> m_filled;  // oldest first
  std::vector<std::unique_ptr<CTimedBuffer>> m_free;
  std::unique_ptr<CTimedBuffer> m_current;
  std::atomic<bool> m_active{false};
  std::atomic<bool> m_inputEnded{false};
  std::atomic<bool> m_timedOut{false};
  bool m_suspended = false;  // under m_lock
};
