// Waiting awake before a sleep: a thread that retries for a few microseconds
// catches a peer's answer without a wake-up, but only while another
// processor runs that peer. On one processor the retries would hold the
// processor the peer needs, so there every wait sleeps at once.
#pragma once

#include <chrono>
#include <cstdint>

// Whether the process may run on two processors or more: asked of the
// system once, then kept.
bool spin_pays();

// For tests: behave as on one processor (true) or as the system says (false).
void spin_assume_one_processor(bool one);

// Waits that spun since the process started, counted once per wait; lets a
// test see that no wait spun.
std::uint64_t spin_count();
void spin_note();

// Retries `attempt` (true when it succeeded) for up to `span`, at least
// once, where spinning pays; false when it never succeeded or did not spin.
template <class Attempt>
bool spin_for(std::chrono::microseconds span, Attempt attempt) {
  if (!spin_pays()) return false;
  spin_note();
  const auto until = std::chrono::steady_clock::now() + span;
  do {
    if (attempt()) return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}
