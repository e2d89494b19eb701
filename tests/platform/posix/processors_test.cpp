// The processor count comes from the affinity mask, not from the machine.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

// The answer on a thread of its own whose mask holds the first `count`
// processors the process may use; false in *fits when it has fewer.
bool several_on(int count, bool *fits) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  *fits = sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_COUNT(&mine) >= count;
  if (!*fits) return false;
  cpu_set_t want;
  CPU_ZERO(&want);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &mine)) continue;
    CPU_SET(cpu, &want);
    ++taken;
  }
  bool answer = false;
  std::thread([&] {
    *fits = sched_setaffinity(0, sizeof want, &want) == 0;
    answer = plat_several_processors();
  }).join();
  return answer;
}

TEST(PlatformProcessors, OneAllowedProcessorIsNotSeveral) {
  bool fits = false;
  EXPECT_FALSE(several_on(1, &fits));
  EXPECT_TRUE(fits);
}

TEST(PlatformProcessors, TwoAllowedProcessorsAreSeveral) {
  bool fits = false;
  const bool several = several_on(2, &fits);
  if (!fits) GTEST_SKIP() << "this process may run on one processor only";
  EXPECT_TRUE(several);
}

}  // namespace
