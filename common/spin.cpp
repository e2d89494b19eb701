#include "common/spin.h"

#include "platform/platform.h"

namespace {
std::atomic<bool> assume_one{false};
std::atomic<std::uint64_t> spins{0};
}  // namespace

bool spin_pays() {
  // The affinity is set before a process starts its work (taskset, a
  // launcher); one query at the first wait is enough.
  static const bool several = plat_several_processors();
  return several && !assume_one.load(std::memory_order_relaxed);
}

void spin_assume_one_processor(bool one) { assume_one.store(one, std::memory_order_relaxed); }

std::uint64_t spin_count() { return spins.load(std::memory_order_relaxed); }

void spin_note() { spins.fetch_add(1, std::memory_order_relaxed); }
