#pragma once
// Kernel objects behind HANDLEs. Every waitable object's signal state is guarded by one
// process-wide wait mutex, so a wait on several objects can test and consume them together.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "win32/WinTypes.h"

class CKernelObject {
 public:
  virtual ~CKernelObject() = default;
  virtual bool IsWaitable() const { return false; }
  // Both called with the wait mutex held.
  virtual bool IsSignalled() const { return false; }
  virtual void ConsumeSignal() {}
};

std::mutex& WaitMutex();
// Notified (all waiters) whenever any object becomes signalled.
std::condition_variable& WaitCondition();

HANDLE InsertHandle(std::shared_ptr<CKernelObject> object);
std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle);
std::shared_ptr<CKernelObject> RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
