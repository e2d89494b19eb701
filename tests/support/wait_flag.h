// Waiting for another thread's flag without ordering anything between them.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/time_limit.h"

// Polls a relaxed flag (so that the wait itself orders nothing, and a race
// detector sees the threads' own accesses unordered). When it is not set
// within 20 s, the test fails naming `what` and its program ends: the other
// thread, still going, can be neither joined nor left behind.
inline void wait_flag(const std::atomic<bool> &flag, const std::string &what) {
  constexpr int seconds = 20;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!flag.load(std::memory_order_relaxed)) {
    if (std::chrono::steady_clock::now() > until) end_test_program(what, seconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
