#pragma once
// A thread object: Start runs ExecuteSelf(context) on a thread of its own; the running flag
// is set from the start until the body has returned.

#include <atomic>

#include "win32/WinTypes.h"

class CWorkerThread {
 public:
  CWorkerThread() = default;
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;
  // Waits for a thread that still runs.
  virtual ~CWorkerThread();

  // False when the thread cannot be made (then it is not running).
  bool Start(void* context);
  bool IsRunning() const { return m_running; }
  // Waits until the thread has ended; nothing when none was started.
  void Wait();

 protected:
  // The thread body; empty here.
  virtual void ExecuteSelf(void* context);

 private:
  static DWORD ThreadProc(LPVOID parameter);

  HANDLE m_thread = nullptr;
  DWORD m_threadId = 0;
  void* m_context = nullptr;
  std::atomic<bool> m_running{false};
};
