// Critical sections, events, waits and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "win32/Sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so a lower bound of 120 is met only after the full 120 have
// passed. The steady clock is not moved by changes to the system time.
long long ElapsedMs(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Closes a handle at the end of a scope.
struct StHandle {
  HANDLE h;
  explicit StHandle(HANDLE handle) : h(handle) {}
  // Creation can fail and give null, which must not be passed to CloseHandle.
  ~StHandle() {
    if (h != nullptr) CloseHandle(h);
  }
  operator HANDLE() const { return h; }
};

}  // namespace

TEST(Win32Sync, CriticalSectionIsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EXPECT_TRUE(TryEnterCriticalSection(&section));  // same thread again
  // Starts as TRUE, so the FALSE expected below can only come from the other thread's attempt.
  BOOL otherGot = TRUE;
  // The attempt needs a thread of its own, as the owner would simply enter again. Joining at once
  // makes the result ready to read.
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&section);
    if (otherGot) LeaveCriticalSection(&section);
  }).join();
  EXPECT_FALSE(otherGot);
  // One leave for the enter and one for the successful try. The section is free only after both,
  // which the next thread confirms.
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  std::thread([&] {
    otherGot = TryEnterCriticalSection(&section);
    if (otherGot) LeaveCriticalSection(&section);
  }).join();
  EXPECT_TRUE(otherGot);
  DeleteCriticalSection(&section);
}

TEST(Win32Sync, NamedEventIsOneObjectPerName) {
  StHandle first(CreateEventA(nullptr, TRUE, FALSE, "win32-test-named"));
  ASSERT_NE(first.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // A second creation with other parameters opens the same event.
  StHandle second(CreateEventA(nullptr, FALSE, TRUE, "win32-test-named"));
  ASSERT_NE(second.h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The handles differ although they refer to one event, so each needs its own close.
  EXPECT_NE(first.h, second.h);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);  // the first's initial state
  ASSERT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // manual reset, as first created
  StHandle opened(OpenEventA(EVENT_ALL_ACCESS, FALSE, "win32-test-named"));
  EXPECT_NE(opened.h, nullptr);
  // Unnamed and differently named events are separate objects.
  StHandle other(CreateEventA(nullptr, TRUE, FALSE, "win32-test-other"));
  EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
}

TEST(Win32Sync, NamedEventDiesWithItsLastHandle) {
  HANDLE a = CreateEventA(nullptr, TRUE, TRUE, "win32-test-transient");
  // Asks for an unsignalled event but opens the existing signalled one, which is why the wait on b
  // succeeds.
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "win32-test-transient");
  CloseHandle(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // still alive through b
  CloseHandle(b);
  // Closing the last handle also frees the name. The creation that follows makes a new event with
  // its own initial state and does not report an existing one.
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "win32-test-transient"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  StHandle fresh(CreateEventA(nullptr, TRUE, FALSE, "win32-test-transient"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
}

TEST(Win32Sync, AutoResetReleasesOneWaiterManualResetReleasesAll) {
  for (BOOL manual : {FALSE, TRUE}) {
    StHandle event(CreateEventA(nullptr, manual, FALSE, nullptr));
    std::atomic<int> released{0};
    std::thread waiters[3];
    for (auto& t : waiters)
      t = std::thread([&] {
        // The limit of 2000 ms lets a waiter that was never released finish, so the joins below
        // cannot hang.
        if (WaitForSingleObject(event, 2000) == WAIT_OBJECT_0) ++released;
      });
    // Gives the three threads time to block before the event is set.
    Sleep(50);
    SetEvent(event);
    // Long enough for released waiters to be counted, yet well short of their 2000 ms limit, so
    // the unreleased ones are still waiting.
    Sleep(300);
    EXPECT_EQ(released.load(), manual ? 3 : 1) << "manual=" << manual;
    // The one released waiter used up the auto-reset signal, while a manual-reset event stays set
    // until it is reset.
    EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    for (int i = 0; i < 2 && !manual; ++i) SetEvent(event);  // free the others
    for (auto& t : waiters) t.join();
  }
}

TEST(Win32Sync, WaitTimesOutWithoutSignal) {
  StHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 120), WAIT_TIMEOUT);
  const long long ms = ElapsedMs(start);
  EXPECT_GE(ms, 120);
  // The upper bounds here are wide, so that a busy machine does not fail the test.
  EXPECT_LT(ms, 2000);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

  // A signal during the wait ends it early.
  std::thread setter([&] {
    Sleep(50);
    SetEvent(event);
  });
  const auto second = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
  EXPECT_LT(ElapsedMs(second), 2000);
  setter.join();
}

TEST(Win32Sync, WaitForMultipleAnyAndAll) {
  StHandle a(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  StHandle b(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[2] = {a, b};

  SetEvent(b);
  // The answer carries the index of the signalled handle, and b is at index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30), WAIT_TIMEOUT);  // b was consumed

  // Wait-all consumes nothing until every object is signalled.
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // a still set after the failed wait-all
  SetEvent(a);
  std::thread setter([&] {
    Sleep(50);
    SetEvent(b);
  });
  // a is already set when the wait begins and b follows about 50 ms later. Both signals are then
  // taken together, as the next wait shows.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);  // both consumed

  const HANDLE same[2] = {a, a};
  // A wait for all refuses the same handle given twice, and a count of zero is refused as well.
  EXPECT_EQ(WaitForMultipleObjects(2, same, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32Sync, ClosedOrForeignHandlesAreRefused) {
  // Created signalled, so a wait that still reached the event would succeed; WAIT_FAILED shows
  // that the closed handle itself was refused.
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  EXPECT_FALSE(CloseHandle(event));
  int notAHandle = 0;
  // The address of a local variable is not null but was never given out as a handle.
  EXPECT_EQ(WaitForSingleObject(&notAHandle, 0), WAIT_FAILED);
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Win32Sync, SuspendedThreadRunsOnlyWhenResumed) {
  // The thread function captures nothing, so that it can convert to a plain function pointer, and
  // gets its data through this struct. ran is atomic because it is read before the thread has
  // finished; id is read only after the wait.
  struct Shared {
    std::atomic<bool> ran{false};
    DWORD id = 0;
  } shared;
  DWORD tid = 0;
  StHandle thread(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        s->id = GetCurrentThreadId();
        s->ran = true;
        return 42;
      },
      &shared, CREATE_SUSPENDED, &tid));
  ASSERT_NE(thread.h, nullptr);
  // Gives a thread that started too early time to show itself through ran.
  Sleep(100);
  EXPECT_FALSE(shared.ran.load());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);

  // ResumeThread answers with the suspend count from before the call: 1 for the suspended thread,
  // and 0 at the end of the test when nothing is suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(shared.ran.load());
  EXPECT_EQ(shared.id, tid);
  EXPECT_NE(tid, GetCurrentThreadId());
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_EQ(ResumeThread(thread), 0u);
}

TEST(Win32Sync, SleepSleeps) {
  const auto start = Clock::now();
  Sleep(60);
  EXPECT_GE(ElapsedMs(start), 60);
}
