/*
 * Provides Win32-style critical sections, events, threads, waits and timing on top of the C++
 * standard library. Events and threads are kernel objects reached through handles, and their
 * changing state is guarded by the one mutex from WaitMutex(). Code that makes an object signalled
 * changes it under that mutex and then notifies the shared WaitCondition(), on which
 * WaitForMultipleObjects sleeps. Since all waiters share that condition, each one checks its own
 * objects again after waking. Event names have a separate mutex and map.
 */
#include "win32/Sync.h"

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "KernelObject.h"

// ---- critical sections ----------------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION) {}
// Initialize and Delete do nothing, so the section's mutex must already be constructed when it is
// first entered.
void EnterCriticalSection(LPCRITICAL_SECTION section) { section->mutex.lock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return section->mutex.try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(LPCRITICAL_SECTION section) { section->mutex.unlock(); }
void DeleteCriticalSection(LPCRITICAL_SECTION) {}

// ---- events ---------------------------------------------------------------------------

namespace {

// An event whose signal either stays until Reset (manual) or is used up by the wait it satisfies
// (auto). The signal is a flag, not a count: two Set calls before a wait release only one waiter
// of an auto-reset event.
class CEvent : public CKernelObject {
 public:
  CEvent(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return m_signalled; }
  void ConsumeSignal() override {
    if (!m_manualReset) m_signalled = false;
  }
  void Set() { m_signalled = true; }
  void Reset() { m_signalled = false; }

 private:
  const bool m_manualReset;
  bool m_signalled;  // guarded by WaitMutex()
};

// Named events: one object per name; the map holds no reference, so an event dies with
// its last handle and its name is free again.
struct EventNames {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<CEvent>> events;
};

// The object is never destroyed, so threads still running while the process exits can go on using
// it.
EventNames& Names() {
  static EventNames* names = new EventNames;
  return *names;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::make_shared<CEvent>(manualReset != FALSE, initialState != FALSE));
  }
  if (std::char_traits<char>::length(name) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  EventNames& names = Names();
  // Held from the lookup to the insertion; otherwise two threads creating the same name at once
  // could each make their own event.
  std::lock_guard lock(names.mutex);
  std::weak_ptr<CEvent>& slot = names.events[name];
  // An existing event keeps its own reset mode and state; the arguments of this call are ignored.
  // The shared pointer keeps it alive until the new handle holds it.
  if (std::shared_ptr<CEvent> existing = slot.lock()) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return InsertHandle(existing);
  }
  auto event = std::make_shared<CEvent>(manualReset != FALSE, initialState != FALSE);
  // Must come before the sweep below: a slot that is still empty counts as expired and would be
  // erased with the others.
  slot = event;
  // Drop names whose events are gone, so the map does not grow with every name ever used.
  for (auto it = names.events.begin(); it != names.events.end();)
    it = it->second.expired() ? names.events.erase(it) : std::next(it);
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(event);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  EventNames& names = Names();
  std::lock_guard lock(names.mutex);
  // Uses find rather than [], so a failed open adds no name to the map. A name found here may
  // still belong to an event that is gone, which lock() reports as null.
  auto it = names.events.find(name);
  std::shared_ptr<CEvent> existing = it == names.events.end() ? nullptr : it->second.lock();
  if (!existing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return InsertHandle(existing);
}

BOOL SetEvent(HANDLE handle) {
  std::shared_ptr<CEvent> event = LookupHandleAs<CEvent>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    // Changing the flag under the mutex keeps a waiter from missing it between its check and its
    // sleep.
    std::lock_guard lock(WaitMutex());
    event->Set();
  }
  WaitCondition().notify_all();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  std::shared_ptr<CEvent> event = LookupHandleAs<CEvent>(handle);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // No notification is needed, since clearing a signal cannot satisfy a wait.
  std::lock_guard lock(WaitMutex());
  event->Reset();
  return TRUE;
}

// ---- waits ----------------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

// Checks all handles first, then loops: test the objects, consume on success, otherwise sleep
// until notified or timed out. The shared pointers in `objects` keep each object alive during the
// wait even if its handle is closed meanwhile.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<CKernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<CKernelObject> object = LookupHandle(handles[i]);
    if (!object || !object->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Waiting for all of one auto-reset object twice could never be satisfied consistently.
    if (waitAll)
      for (const auto& earlier : objects)
        if (earlier == object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
    objects.push_back(std::move(object));
  }

  // Fixed once, so wake-ups meant for other objects do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Testing and consuming happen under one lock, so two waiters cannot both take the same
  // auto-reset signal.
  std::unique_lock lock(WaitMutex());
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (const auto& object : objects) all = all && object->IsSignalled();
      if (all) {
        // Signals are consumed only once all objects are signalled; a wait that is still
        // incomplete takes none of them.
        for (const auto& object : objects) object->ConsumeSignal();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins and only that object is consumed. If handles 1 and 2 are
      // both signalled, the answer is WAIT_OBJECT_0 + 1 and handle 2 keeps its signal.
      for (DWORD i = 0; i < count; ++i)
        if (objects[i]->IsSignalled()) {
          objects[i]->ConsumeSignal();
          return WAIT_OBJECT_0 + i;
        }
    }
    // Comes after the test, so a zero time-out still polls the objects once.
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: the signal may have come with the time-out.
      milliseconds = 0;
    }
  }
}

// ---- threads --------------------------------------------------------------------------

namespace {

// Starts at 1, which leaves 0 in tThreadId to mean that the thread has no id yet.
std::atomic<DWORD> sNextThreadId{1};
thread_local DWORD tThreadId = 0;

// State shared by a running thread and its handles. `m_finished` goes from false to true once and
// never back, so a finished thread satisfies later waits as well.
class CThread : public CKernelObject {
 public:
  CThread(DWORD id, bool suspended) : m_id(id), m_suspendCount(suspended ? 1 : 0) {}
  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return m_finished; }

  const DWORD m_id;
  // Guarded by WaitMutex().
  DWORD m_suspendCount;
  bool m_finished = false;
  DWORD m_exitCode = STILL_ACTIVE;
};

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<CThread>(sNextThreadId++, (flags & CREATE_SUSPENDED) != 0);
  try {
    // The thread is detached and holds its own reference to the object, so closing the handle
    // early neither stops it nor frees its state.
    std::thread([thread, start, parameter] {
      tThreadId = thread->m_id;
      {
        // The system thread starts at once even with CREATE_SUSPENDED; it parks here until
        // ResumeThread brings the count to 0, and only then calls `start`.
        std::unique_lock lock(WaitMutex());
        WaitCondition().wait(lock, [&] { return thread->m_suspendCount == 0; });
      }
      const DWORD exitCode = start(parameter);
      {
        // Exit code and finished flag change under one lock, so a waiter that sees the thread
        // finished also reads its final exit code.
        std::lock_guard lock(WaitMutex());
        thread->m_exitCode = exitCode;
        thread->m_finished = true;
      }
      WaitCondition().notify_all();
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) *threadId = thread->m_id;
  return InsertHandle(thread);
}

DWORD ResumeThread(HANDLE handle) {
  std::shared_ptr<CThread> thread = LookupHandleAs<CThread>(handle);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  DWORD previous;
  {
    std::lock_guard lock(WaitMutex());
    previous = thread->m_suspendCount;
    if (thread->m_suspendCount > 0) --thread->m_suspendCount;
  }
  // Only the step from 1 to 0 lets the thread go. A count already at 0 stays there, and 0 is
  // answered.
  if (previous == 1) WaitCondition().notify_all();
  return previous;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  std::shared_ptr<CThread> thread = LookupHandleAs<CThread>(handle);
  if (!thread || exitCode == nullptr) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(WaitMutex());
  *exitCode = thread->m_exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // Threads not made by CreateThread get an id on their first call, from the same counter, and
  // keep it.
  if (tThreadId == 0) tThreadId = sNextThreadId++;
  return tThreadId;
}

BOOL SetThreadPriority(HANDLE handle, int) {
  if (!LookupHandleAs<CThread>(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle is checked but the priority is dropped; GetThreadPriority answers normal whatever
  // was set.
  return TRUE;
}

int GetThreadPriority(HANDLE) { return THREAD_PRIORITY_NORMAL; }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps about every 49.7 days. Unsigned subtraction
  // of two readings still gives the right interval across one wrap.
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
