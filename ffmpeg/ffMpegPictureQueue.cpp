/*
 * Hands pictures from one pushing thread to one consuming thread through a ring of reusable slots.
 * Push fills the slot behind the newest picture, and Run consumes the one at m_head; both do the
 * slow part without the mutex. Finish and Cancel both go through End, which joins the thread.
 */
#include "ffmpeg/ffMpegPictureQueue.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>

CffMpegPictureQueue::CffMpegPictureQueue(std::size_t depth) : m_slots(depth > 0 ? depth : 1) {}

bool CffMpegPictureQueue::Start(Consumer consumer) {
  std::lock_guard<std::mutex> hold(m_mutex);
  // A thread that ended after a failure stays joinable until End has joined it, so a restart needs
  // Finish or Cancel first.
  if (m_running || m_thread.joinable()) return false;
  m_consumer = std::move(consumer);
  m_head = m_count = 0;
  m_ending = m_draining = m_failed = false;
  try {
    m_thread = std::thread(&CffMpegPictureQueue::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  // Run cannot pass its first lock before this is set, so its own m_running = false cannot be
  // overwritten here.
  m_running = true;
  return true;
}

CffMpegPictureQueue::EPush CffMpegPictureQueue::Push(const BYTE* data, DWORD size, double start,
                                                     double stop) {
  if (!data && size > 0) return EPush::kEnded;
  std::unique_lock<std::mutex> hold(m_mutex);
  m_changed.wait(hold, [this] { return !m_running || m_ending || m_count < m_slots.size(); });
  if (!m_running || m_ending) return EPush::kEnded;
  // With 3 slots, m_head 2 and m_count 2, the free slot is (2 + 2) % 3 = 1.
  SPicture& slot = m_slots[(m_head + m_count) % m_slots.size()];
  if (slot.bytes.size() < size) {
    try {
      slot.bytes.resize(size);
    } catch (const std::bad_alloc&) {
      return EPush::kNoMemory;
    }
  }
  // The slot is neither queued nor being consumed, so the copy may run outside the lock; no
  // other pusher runs meanwhile, as the pin delivers one sample at a time.
  hold.unlock();
  if (size > 0) std::memcpy(slot.bytes.data(), data, size);
  slot.size = size;
  slot.start = start;
  slot.stop = stop;
  hold.lock();
  // The queue may have ended during the copy, and Run may be gone. If Run only consumed a picture,
  // m_head rose and m_count fell by one, so the filled slot is still the next in line.
  if (m_ending) return EPush::kEnded;
  ++m_count;
  m_changed.notify_all();
  return EPush::kQueued;
}

void CffMpegPictureQueue::Run() {
  std::unique_lock<std::mutex> hold(m_mutex);
  for (;;) {
    m_changed.wait(hold, [this] { return m_count > 0 || m_ending; });
    if (m_count == 0 || (m_ending && !m_draining)) break;
    SPicture& picture = m_slots[m_head];
    // The picture stays in m_count while it is consumed, which keeps Push from reusing its slot.
    hold.unlock();
    const bool consumed =
        m_consumer(picture.bytes.data(), picture.size, picture.start, picture.stop);
    hold.lock();
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    if (!consumed) {
      m_failed = true;
      m_ending = true;
      m_draining = false;
    }
    m_changed.notify_all();
  }
  m_count = 0;
  m_running = false;
  m_changed.notify_all();
}

void CffMpegPictureQueue::End(bool drain) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    // The first ending decides: a Finish after a failure must not turn draining back on.
    if (!m_ending) {
      m_ending = true;
      m_draining = drain;
    }
    m_changed.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> hold(m_mutex);
  m_running = false;
}

bool CffMpegPictureQueue::Finish() {
  End(true);
  std::lock_guard<std::mutex> hold(m_mutex);
  return !m_failed;
}

void CffMpegPictureQueue::Cancel() { End(false); }
