#include <gtest/gtest.h>

#include <cstring>

#include "common/packet.h"

namespace {

struct Packet : ::testing::Test {
  packet_buffer pac{};
  error_code err = 0;
  void SetUp() override { ASSERT_EQ(packet_buffer_init(&pac, &err), 1); }
  void TearDown() override { packet_buffer_free(&pac); }
  void set_header(std::uint16_t magic, std::uint8_t letter, std::uint8_t complement) {
    header_of(&pac)->magic = magic;
    header_of(&pac)->letter = letter;
    header_of(&pac)->complement = complement;
  }
};

TEST(PacketLayout, header_is_sixteen_little_endian_bytes) {
  packet_header h{};
  h.magic = MAGIC_TO_SERVER;
  h.letter = 'C';
  h.complement = 'C' ^ 0xFF;
  h.len1 = 0x04030201;
  h.len2 = 0x08070605;
  std::uint8_t raw[16];
  std::memcpy(raw, &h, sizeof raw);
  const std::uint8_t want[12] = {0xAA, 0x55, 'C', 'C' ^ 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(raw, want, sizeof want), 0);
}

TEST(PacketLayout, padded_sizes) {
  const struct { std::uint64_t n, padded; } cases[] = {
      {0, 0}, {1, 16}, {4, 16}, {15, 16}, {16, 16}, {17, 32}, {0xFFFFFFF0u, 0xFFFFFFF0u},
      {0xFFFFFFFFu, 0x100000000u},  // no wrap to 0
  };
  for (const auto &c : cases) EXPECT_EQ(padded(c.n), c.padded) << c.n;
  EXPECT_EQ(HEADER_SIZE + padded(0) + padded(0), 16u);
}

TEST_F(Packet, init_gives_sixteen_zero_bytes_and_twice_changes_nothing) {
  EXPECT_EQ(pac.capacity, 16u);
  ASSERT_NE(pac.buffer, nullptr);
  EXPECT_EQ(pac.part1, nullptr);
  EXPECT_EQ(pac.part2, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(pac.buffer[i], 0);
  pac.buffer[3] = 0x5A;
  std::uint8_t *before = pac.buffer;
  EXPECT_EQ(packet_buffer_init(&pac, &err), 1);
  EXPECT_EQ(pac.buffer, before);
  EXPECT_EQ(pac.capacity, 16u);
  EXPECT_EQ(pac.buffer[3], 0x5A);
}

TEST(PacketBufferFree, empty_record_is_only_zeroed) {
  packet_buffer pac{};
  packet_buffer_free(&pac);
  EXPECT_EQ(pac.capacity, 0u);
  EXPECT_EQ(pac.buffer, nullptr);
  packet_buffer_free(&pac);  // twice is harmless
}

TEST_F(Packet, reserve_of_nothing_leaves_parts_null) {
  EXPECT_EQ(packet_buffer_reserve(&pac, 0, 0, &err), 1);
  EXPECT_EQ(pac.part1, nullptr);
  EXPECT_EQ(pac.part2, nullptr);
  EXPECT_EQ(pac.capacity, 16u);
}

TEST_F(Packet, reserve_places_parts_behind_header) {
  ASSERT_EQ(packet_buffer_reserve(&pac, 32, 16, &err), 1);
  EXPECT_EQ(pac.capacity, 64u);
  EXPECT_EQ(pac.part1, pac.buffer + 16);
  EXPECT_EQ(pac.part2, pac.buffer + 48);
  ASSERT_EQ(packet_buffer_reserve(&pac, 0, 16, &err), 1);
  EXPECT_EQ(pac.part1, nullptr);
  EXPECT_EQ(pac.part2, pac.buffer + 16);
}

TEST_F(Packet, smaller_message_reuses_buffer) {
  ASSERT_EQ(packet_buffer_reserve(&pac, 256, 64, &err), 1);
  std::uint8_t *buf = pac.buffer;
  const std::uint32_t cap = pac.capacity;
  ASSERT_EQ(packet_buffer_reserve(&pac, 16, 0, &err), 1);
  EXPECT_EQ(pac.buffer, buf);
  EXPECT_EQ(pac.capacity, cap);
  EXPECT_EQ(pac.part1, buf + 16);
}

TEST_F(Packet, growth_keeps_header) {
  set_header(MAGIC_TO_CLIENT, 'o', 'o' ^ 0xFF);
  header_of(&pac)->len1 = 100000;
  header_of(&pac)->filler = 0x1234;
  std::uint8_t before[16];
  std::memcpy(before, pac.buffer, 16);
  ASSERT_EQ(packet_buffer_reserve(&pac, padded(100000), 0, &err), 1);
  EXPECT_EQ(pac.capacity, 16u + padded(100000));
  EXPECT_EQ(std::memcmp(pac.buffer, before, 16), 0);
}

TEST_F(Packet, padding_is_zero_after_copy_over_old_data) {
  ASSERT_EQ(packet_buffer_reserve(&pac, 64, 64, &err), 1);
  std::memset(pac.buffer + 16, 0xEE, 128);
  for (std::uint32_t n : {1u, 4u, 15u, 17u, 31u, 33u}) {
    const std::uint64_t p = padded(n);
    ASSERT_EQ(packet_buffer_reserve(&pac, p, p, &err), 1);
    std::memset(pac.part1, 0x11, n);
    std::memset(pac.part2, 0x22, n);
    for (std::uint64_t i = n; i < p; ++i) {
      EXPECT_EQ(pac.part1[i], 0) << "part 1, n " << n << " at " << i;
      EXPECT_EQ(pac.part2[i], 0) << "part 2, n " << n << " at " << i;
    }
    std::memset(pac.buffer + 16, 0xEE, 128);
  }
}

TEST_F(Packet, needs_beyond_32_bits_refused_untouched) {
  ASSERT_EQ(packet_buffer_reserve(&pac, 32, 0, &err), 1);
  std::uint8_t *buf = pac.buffer;
  const struct { std::uint64_t p1, p2; } cases[] = {
      {padded(0xFFFFFFFFu), 0},            // 2^32: does not fit
      {0, padded(0xFFFFFFFFu)},
      {0xFFFFFFF0u, 0},                    // the 16 header bytes tip it over
      {0x80000000u, 0x80000000u},          // the sum wraps in 32 bits
      {0xFFFFFFFFFFFFFFF0u, 0x20},         // the sum wraps in 64 bits
  };
  for (const auto &c : cases) {
    err = 0;
    EXPECT_EQ(packet_buffer_reserve(&pac, c.p1, c.p2, &err), 0) << c.p1 << " " << c.p2;
    EXPECT_EQ(err, E_NO_MEMORY);
    EXPECT_EQ(pac.buffer, buf);
    EXPECT_EQ(pac.capacity, 48u);
    EXPECT_EQ(pac.part1, buf + 16);
  }
}

struct header_case {
  std::uint16_t magic;
  std::uint8_t letter;
  std::uint8_t complement;
  error_code reply;    // what check_reply_header reports, 0 for a pass
  error_code request;  // what check_request_header reports
};

class HeaderChecks : public Packet, public ::testing::WithParamInterface<header_case> {};

TEST_P(HeaderChecks, report_first_failure_in_order) {
  const header_case &c = GetParam();
  set_header(c.magic, c.letter, c.complement);
  err = 0;
  EXPECT_EQ(check_reply_header(&pac, &err), c.reply == 0 ? 1 : 0);
  EXPECT_EQ(err, c.reply);
  err = 0;
  EXPECT_EQ(check_request_header(&pac, &err), c.request == 0 ? 1 : 0);
  EXPECT_EQ(err, c.request);
}

constexpr std::uint8_t cpl(char c) { return static_cast<std::uint8_t>(c ^ 0xFF); }

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderChecks,
    ::testing::Values(
        // A good reply is a request in the wrong direction and the other way round.
        header_case{MAGIC_TO_CLIENT, 'o', cpl('o'), 0, E_MAGIC},
        header_case{MAGIC_TO_CLIENT, 'n', cpl('n'), 0, E_MAGIC},
        header_case{MAGIC_TO_SERVER, 'L', cpl('L'), E_MAGIC, 0},
        // Magic first: a wrong magic with a wrong letter reports the magic.
        header_case{0x1234, 'x', 0x00, E_MAGIC, E_MAGIC},
        // Letter before complement on the reply side; any letter passes a request.
        header_case{MAGIC_TO_CLIENT, 'x', cpl('x'), E_BAD_LETTER, E_MAGIC},
        header_case{MAGIC_TO_SERVER, 'Z', cpl('Z'), E_MAGIC, 0},
        header_case{MAGIC_TO_CLIENT, 'o', 0x91, E_COMPLEMENT, E_MAGIC},
        header_case{MAGIC_TO_SERVER, 'G', 0x00, E_MAGIC, E_COMPLEMENT},
        // A high letter byte never passes, even with a matching complement.
        header_case{MAGIC_TO_SERVER, 0x81, 0x7E, E_MAGIC, E_COMPLEMENT},
        header_case{MAGIC_TO_SERVER, 0x80, 0x7F, E_MAGIC, E_COMPLEMENT}));

}  // namespace
