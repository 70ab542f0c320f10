#pragma once
// Waiting in tests for what another thread does: a condition polled until a limit, and a step
// run on a thread of its own that must return within one. The limits are far above any
// normal wait, so that only a hang reaches them, however loaded the machine.

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

// Whether `done` holds within `limit`, asked every millisecond.
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `step` on another thread; false when it has not returned within `limit`. The hung
// step's future is kept for the life of the process, so that the test reports instead of
// blocking in its destructor.
inline bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& step) {
  static std::vector<std::future<void>> hung;
  auto done = std::async(std::launch::async, step);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  hung.push_back(std::move(done));
  return false;
}
