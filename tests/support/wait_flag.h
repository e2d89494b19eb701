// Waiting for another thread's flag without ordering anything between them.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// Polls a relaxed flag (so that the wait itself orders nothing, and a race
// detector sees the threads' own accesses unordered) for up to a minute.
inline bool wait_flag(const std::atomic<bool> &flag) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!flag.load(std::memory_order_relaxed)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
