#include "platform/platform.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

TEST(PlatformRandom, FillsWithDifferentBytesOnEachCall) {
  std::array<unsigned char, 32> a{}, b{};
  ASSERT_EQ(plat_secure_random(a.data(), a.size()), 1);
  ASSERT_EQ(plat_secure_random(b.data(), b.size()), 1);
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<unsigned char, 32>{}));
}

TEST(PlatformRandom, FillsLargeAndEmptyBuffers) {
  std::vector<unsigned char> big(1 << 20, 0);
  ASSERT_EQ(plat_secure_random(big.data(), big.size()), 1);
  // The tail is filled too, not just what one kernel call returns.
  std::size_t zeros = 0;
  for (std::size_t i = big.size() - 4096; i < big.size(); ++i) zeros += big[i] == 0;
  EXPECT_LT(zeros, 100u);
  EXPECT_EQ(plat_secure_random(big.data(), 0), 1);
}
