/*
 * Checks that the section is reentrant on one thread, excludes others, and is released by the
 * scoped lock only if that lock took it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "BasicUtils/CriticalSection.h"

namespace {

// True when another thread can enter the section right now.
bool FreeForOthers(CCriticalSection& section) {
  std::atomic<bool> entered{false};
  std::thread other([&] {
    CCriticalSectionLock lock(section);
    entered = true;
  });
  // Call this only while the calling thread does not hold the section; otherwise the join waits
  // for a thread that can never enter.
  other.join();
  return entered;
}

TEST(CriticalSection, ReentrantOnOneThreadAndScopedLockHonoursItsFlag) {
  CCriticalSection section;
  EXPECT_TRUE(section.Lock());
  EXPECT_TRUE(section.Lock());
  EXPECT_TRUE(section.Unlock());
  EXPECT_TRUE(section.Unlock());
  EXPECT_TRUE(FreeForOthers(section));
  {
    CCriticalSectionLock held(section);
    CCriticalSectionLock nested(section);
    CCriticalSectionLock idle(section, false);
  }
  {
    CCriticalSectionLock idle(section, false);
    EXPECT_TRUE(FreeForOthers(section));
  }
  EXPECT_TRUE(FreeForOthers(section));
}

TEST(CriticalSection, ExcludesOtherThreadsWhileHeld) {
  CCriticalSection section;
  std::atomic<int> stage{0};
  std::thread other;
  {
    CCriticalSectionLock lock(section);
    other = std::thread([&] {
      stage = 1;
      CCriticalSectionLock inner(section);
      stage = 2;
    });
    while (stage.load() == 0) std::this_thread::yield();
    // Gives the other thread time to slip through if the lock failed to exclude it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage.load(), 1);
  }
  // Joined after the scope has released the section, or both threads would wait forever.
  other.join();
  EXPECT_EQ(stage.load(), 2);
}

}  // namespace
