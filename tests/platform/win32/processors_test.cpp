// The processor count comes from the process's affinity mask, not from the
// machine.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/platform.h"

namespace {

class Win32Processors : public ::testing::Test {
 protected:
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  void SetUp() override { ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)); }
  void TearDown() override { SetProcessAffinityMask(GetCurrentProcess(), process_mask); }
  // The lowest `count` processors of the process's mask, 0 when it has fewer.
  DWORD_PTR lowest(int count) const {
    DWORD_PTR want = 0;
    for (DWORD_PTR rest = process_mask; rest != 0 && count > 0; rest &= rest - 1, --count) want |= rest & (~rest + 1);
    return count == 0 ? want : 0;
  }
};

TEST_F(Win32Processors, OneAllowedProcessorIsNotSeveral) {
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest(1)));
  EXPECT_FALSE(plat_several_processors());
}

TEST_F(Win32Processors, TwoAllowedProcessorsAreSeveral) {
  const DWORD_PTR two = lowest(2);
  if (two == 0) GTEST_SKIP() << "this process may run on one processor only";
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), two));
  EXPECT_TRUE(plat_several_processors());
}

}  // namespace
