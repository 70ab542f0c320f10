#pragma once
// A short queue of pictures between the video pin's thread and the video stream's encoding
// thread, so that the source decodes and scales the next pictures while this one encodes.
// The pin copies each picture in (its sample goes back to the source at once) and waits only
// while the queue is full. Pictures are encoded in the order they came, each once.
//
// The end comes in one of two ways: Finish encodes everything queued first (the stop of an
// export whose file is open); Cancel drops what has not begun (no file to write into, or a
// failed encoder). A picture the consumer refuses fails the queue: it drops the rest and
// refuses every later picture.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "win32/WinTypes.h"

class CffMpegPictureQueue {
 public:
  // Encodes one picture on the queue's thread; false fails the queue.
  using Consumer = std::function<bool(const BYTE* data, DWORD size, double start, double stop)>;

  explicit CffMpegPictureQueue(std::size_t depth = kDepth);
  CffMpegPictureQueue(const CffMpegPictureQueue&) = delete;
  CffMpegPictureQueue& operator=(const CffMpegPictureQueue&) = delete;
  ~CffMpegPictureQueue() { Cancel(); }

  // Starts the thread; false when it cannot be made or the queue is already running.
  bool Start(Consumer consumer);
  enum class EPush { kQueued, kEnded, kNoMemory };
  // Copies the picture in, waiting while the queue is full; kEnded when it has not started,
  // has ended or has failed.
  EPush Push(const BYTE* data, DWORD size, double start, double stop);
  // Waits until every queued picture has been consumed, then ends the thread; false when the
  // consumer failed on one.
  bool Finish();
  // Ends the thread once the picture being consumed is done; the rest are dropped.
  void Cancel();

  static constexpr std::size_t kDepth = 3;

 private:
  struct SPicture {
    std::vector<BYTE> bytes;  // grows to the largest picture once, then is reused
    DWORD size = 0;
    double start = 0.0, stop = 0.0;
  };
  void Run();
  void End(bool drain);

  std::mutex m_mutex;
  std::condition_variable m_changed;  // a picture came or went, or the queue is ending
  std::vector<SPicture> m_slots;
  std::size_t m_head = 0;   // the oldest picture, the one consumed next or being consumed
  std::size_t m_count = 0;  // queued pictures, the one being consumed among them
  bool m_running = false;
  bool m_ending = false;    // no more pictures are taken in
  bool m_draining = false;  // the ending consumes what is queued first
  bool m_failed = false;
  Consumer m_consumer;
  std::thread m_thread;
};
