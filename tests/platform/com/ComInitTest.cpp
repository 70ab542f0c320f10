/*
 * Checks that COM is initialized by count and per thread, and that task memory can be freed, null
 * included.
 */
#include <gtest/gtest.h>

#include <thread>

#include "com/Com.h"

TEST(ComInit, CountedPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // A thread cannot change its threading model while initialized. The refused call adds nothing to
  // the count, so two CoUninitialize calls are enough.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  bool otherThread = true;
  std::thread([&] { otherThread = CoIsInitializedOnThread(); }).join();
  EXPECT_FALSE(otherThread);
  CoUninitialize();
  EXPECT_TRUE(CoIsInitializedOnThread());
  CoUninitialize();
  EXPECT_FALSE(CoIsInitializedOnThread());
  CoUninitialize();  // one too many is harmless
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST(ComInit, TaskMemory) {
  void* p = CoTaskMemAlloc(16);
  ASSERT_NE(p, nullptr);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}
