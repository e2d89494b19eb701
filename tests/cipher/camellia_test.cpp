#include <gtest/gtest.h>

#include <cstring>

#include "cipher/camellia.h"
#include "support/bytes.h"

using bytes = std::vector<std::uint8_t>;

namespace {

struct vector_case {
  int bits;
  const char *key;
  const char *plain;
  const char *cipher;
};

// Published example data for the three key sizes.
const vector_case vectors[] = {
    {128, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210", "67673138549669730857065648eabe43"},
    {192, "0123456789abcdeffedcba98765432100011223344556677", "0123456789abcdeffedcba9876543210",
     "b4993401b3e996f84ee5cee7d79b09b9"},
    {256, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "0123456789abcdeffedcba9876543210",
     "9acc237dff16d76c20ef7c919e3a7509"},
};

class CamelliaVectors : public ::testing::TestWithParam<vector_case> {};

TEST_P(CamelliaVectors, EncryptAndDecryptByteForByte) {
  const auto &v = GetParam();
  const bytes key = from_hex(v.key), plain = from_hex(v.plain), cipher = from_hex(v.cipher);
  key_table table;
  camellia_schedule_key(v.bits, key.data(), &table);

  std::uint8_t out[16];
  camellia_encrypt_block(v.bits, plain.data(), &table, out);
  EXPECT_EQ(bytes(out, out + 16), cipher);
  camellia_decrypt_block(v.bits, cipher.data(), &table, out);
  EXPECT_EQ(bytes(out, out + 16), plain);

  // The same with input and output in one buffer.
  std::uint8_t buf[16];
  std::memcpy(buf, plain.data(), 16);
  camellia_encrypt_block(v.bits, buf, &table, buf);
  EXPECT_EQ(bytes(buf, buf + 16), cipher);
  camellia_decrypt_block(v.bits, buf, &table, buf);
  EXPECT_EQ(bytes(buf, buf + 16), plain);
}

std::string case_name(const ::testing::TestParamInfo<vector_case> &p) { return "bits" + std::to_string(p.param.bits); }

INSTANTIATE_TEST_SUITE_P(AllKeySizes, CamelliaVectors, ::testing::ValuesIn(vectors), case_name);

TEST(Camellia, RandomBlocksRoundTripForEveryKeySize) {
  std::mt19937 rng(1);
  for (int bits : {128, 192, 256}) {
    for (int i = 0; i < 200; ++i) {
      const bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8));
      const bytes plain = random_bytes(rng, 16);
      key_table table;
      camellia_schedule_key(bits, key.data(), &table);
      std::uint8_t c[16], p[16];
      camellia_encrypt_block(bits, plain.data(), &table, c);
      EXPECT_NE(bytes(c, c + 16), plain);
      camellia_decrypt_block(bits, c, &table, p);
      ASSERT_EQ(bytes(p, p + 16), plain) << "bits " << bits << " case " << i;
    }
  }
}

TEST(Camellia, Key192EqualsWidened256) {
  std::mt19937 rng(2);
  for (int i = 0; i < 50; ++i) {
    const bytes k192 = random_bytes(rng, 24);
    bytes k256 = k192;
    for (int j = 16; j < 24; ++j) k256.push_back(static_cast<std::uint8_t>(~k192[static_cast<std::size_t>(j)]));
    key_table t192, t256;
    camellia_schedule_key(192, k192.data(), &t192);
    camellia_schedule_key(256, k256.data(), &t256);
    for (int b = 0; b < 4; ++b) {
      const bytes block = random_bytes(rng, 16);
      std::uint8_t c192[16], c256[16];
      camellia_encrypt_block(192, block.data(), &t192, c192);
      camellia_encrypt_block(256, block.data(), &t256, c256);
      ASSERT_EQ(bytes(c192, c192 + 16), bytes(c256, c256 + 16));
      camellia_decrypt_block(192, block.data(), &t192, c192);
      camellia_decrypt_block(256, block.data(), &t256, c256);
      ASSERT_EQ(bytes(c192, c192 + 16), bytes(c256, c256 + 16));
    }
  }
}

TEST(Camellia, OtherKeySizesLeaveTableAloneAndCopyBlocks) {
  const bytes key = from_hex(vectors[2].key);
  const bytes block = from_hex(vectors[2].plain);
  for (int bits : {0, 64, 127, 129, 255, 257, 512, -256}) {
    key_table table;
    std::memset(&table, 0xA5, sizeof table);
    camellia_schedule_key(bits, key.data(), &table);
    key_table untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    EXPECT_EQ(std::memcmp(&table, &untouched, sizeof table), 0) << bits;

    std::uint8_t out[16];
    std::memset(out, 0, sizeof out);
    camellia_encrypt_block(bits, block.data(), &table, out);
    EXPECT_EQ(bytes(out, out + 16), block) << bits;
    std::memset(out, 0, sizeof out);
    camellia_decrypt_block(bits, block.data(), &table, out);
    EXPECT_EQ(bytes(out, out + 16), block) << bits;
  }
}

TEST(Camellia, UnalignedBuffersGiveTheSameBytes) {
  const auto &v = vectors[2];
  const bytes key = from_hex(v.key), plain = from_hex(v.plain), cipher = from_hex(v.cipher);
  key_table table;
  camellia_schedule_key(256, key.data(), &table);
  alignas(16) std::uint8_t area[40];
  for (int off = 1; off < 8; ++off) {
    std::memcpy(area + off, plain.data(), 16);
    camellia_encrypt_block(256, area + off, &table, area + off + 3);
    EXPECT_EQ(bytes(area + off + 3, area + off + 19), cipher) << off;
  }
}

}  // namespace
