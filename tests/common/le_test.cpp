// 32-bit values in the wire's byte order.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/le.h"

namespace {

struct le_case {
  std::uint32_t value;
  std::uint8_t bytes[4];
};

TEST(LittleEndian, LoadAndStoreAgreeWithTheByteOrder) {
  const le_case cases[] = {
      {0u, {0, 0, 0, 0}},
      {1u, {1, 0, 0, 0}},
      {0x12345678u, {0x78, 0x56, 0x34, 0x12}},
      {0x80000000u, {0, 0, 0, 0x80}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x010A0000u, {0, 0, 0x0A, 0x01}},
  };
  for (const auto &c : cases) {
    // At an odd address too: no load or store assumes alignment.
    std::uint8_t buf[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    store_le32(buf + 1, c.value);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(buf[5], 0xEE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[1 + i], c.bytes[i]) << std::hex << c.value << " byte " << i;
    EXPECT_EQ(load_le32(c.bytes), c.value);
    EXPECT_EQ(load_le32(buf + 1), c.value);
  }
}

}  // namespace
