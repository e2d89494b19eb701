// Every CBC decryption kernel the processor runs against the portable code
// and the published example blocks; the kernels it lacks are reported skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cipher/camellia.h"
#include "cipher/cbc.h"
#include "cipher/cbc_kernels.h"
#include "support/bytes.h"
#include "support/kernel_param.h"

using bytes = std::vector<std::uint8_t>;

namespace {

const cbc_kernel &portable() { return cbc_decrypt_kernels().back(); }

const cbc_kernel *find(const std::string &name) {
  for (const cbc_kernel &k : cbc_decrypt_kernels())
    if (name == k.name) return &k;
  return nullptr;
}

class Kernel : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    k = find(GetParam());
    ASSERT_NE(k, nullptr);
    if (!k->runs_here) {
      std::printf("kernel %s: not run, this processor lacks it\n", k->name);
      GTEST_SKIP() << "this processor lacks " << k->name;
    }
    std::printf("kernel %s: run\n", k->name);
    RecordProperty("kernel", k->name);
  }

  // Deciphers with the kernel in calls split at the given block counts,
  // in place or not, and compares output and chaining value with the
  // portable code in one call.
  void expect_like_portable(const key_table &table, const bytes &cipher, const bytes &iv,
                            const std::vector<std::size_t> &splits, bool in_place, const std::string &what) {
    bytes want(cipher.size()), want_iv = iv;
    ASSERT_EQ(cbc_decrypt_with(portable(), cipher.data(), &table, want_iv.data(),
                               static_cast<std::int32_t>(cipher.size()), want.data()),
              1);
    bytes buf = cipher, out(cipher.size(), 0xA5), got_iv = iv;
    std::size_t at = 0;
    std::vector<std::size_t> ends = splits;
    ends.push_back(cipher.size() / 16);
    for (std::size_t end : ends) {
      const auto len = static_cast<std::int32_t>(16 * (end - at));
      const std::uint8_t *src = (in_place ? buf.data() : cipher.data()) + 16 * at;
      std::uint8_t *dst = (in_place ? buf.data() : out.data()) + 16 * at;
      ASSERT_EQ(cbc_decrypt_with(*k, src, &table, got_iv.data(), len, dst), 1) << what;
      at = end;
    }
    const bytes &got = in_place ? buf : out;
    ASSERT_EQ(got, want) << what;
    ASSERT_EQ(got_iv, want_iv) << what;
    if (!in_place) {
      ASSERT_EQ(buf, cipher) << what << ": separate input changed";
    }
  }

  const cbc_kernel *k = nullptr;
  std::mt19937 rng{11};
};

// A chain of the published cipher block under a zero chaining value: the
// first block deciphers to the plain block, every later one to plain ^ cipher.
TEST_P(Kernel, PublishedBlocksDecipher) {
  struct example {
    int bits;
    const char *key, *plain, *cipher;
  };
  const example examples[] = {
      {192, "0123456789abcdeffedcba98765432100011223344556677", "0123456789abcdeffedcba9876543210",
       "b4993401b3e996f84ee5cee7d79b09b9"},
      {256, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "0123456789abcdeffedcba9876543210",
       "9acc237dff16d76c20ef7c919e3a7509"},
  };
  for (const auto &e : examples) {
    const bytes key = from_hex(e.key), plain = from_hex(e.plain), cipher = from_hex(e.cipher);
    key_table table;
    camellia_schedule_key(e.bits, key.data(), &table);
    constexpr std::size_t blocks = 128;
    bytes in(16 * blocks), out(16 * blocks), iv(16, 0);
    for (std::size_t b = 0; b < blocks; ++b)
      std::copy(cipher.begin(), cipher.end(), in.begin() + static_cast<long>(16 * b));
    ASSERT_EQ(cbc_decrypt_with(*k, in.data(), &table, iv.data(), static_cast<std::int32_t>(in.size()), out.data()), 1);
    for (std::size_t b = 0; b < blocks; ++b)
      for (std::size_t i = 0; i < 16; ++i)
        ASSERT_EQ(out[16 * b + i], b == 0 ? plain[i] : plain[i] ^ cipher[i]) << e.bits << " block " << b;
    EXPECT_EQ(iv, cipher);
  }
}

TEST_P(Kernel, EveryLengthUpTo100BlocksLikePortable) {
  for (std::size_t blocks = 1; blocks <= 100; ++blocks) {
    const bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16), cipher = random_bytes(rng, 16 * blocks);
    key_table table;
    camellia_schedule_key(256, key.data(), &table);
    for (bool in_place : {false, true}) {
      expect_like_portable(table, cipher, iv, {}, in_place,
                           std::to_string(blocks) + " blocks" + (in_place ? " in place" : ""));
    }
  }
}

TEST_P(Kernel, ChainSplitAcrossCallsLikeOneCall) {
  std::uniform_int_distribution<std::size_t> pick(0, 300);
  for (int round = 0; round < 60; ++round) {
    const std::size_t blocks = 1 + pick(rng);
    const bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16), cipher = random_bytes(rng, 16 * blocks);
    key_table table;
    camellia_schedule_key(256, key.data(), &table);
    std::vector<std::size_t> splits;
    std::uniform_int_distribution<std::size_t> at(0, blocks);
    for (int s = round % 4; s > 0; --s) splits.push_back(at(rng));
    std::sort(splits.begin(), splits.end());
    // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlap in
    // " " + std::to_string(s).
    std::string what = std::to_string(blocks);
    what.append(" blocks split at");
    for (std::size_t s : splits) what.append(" ").append(std::to_string(s));
    expect_like_portable(table, cipher, iv, splits, round % 2 == 1, what);
  }
}

TEST_P(Kernel, EightMebibytesLikePortableAndRoundTrip) {
  const bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16), plain = random_bytes(rng, 8u << 20);
  key_table table;
  camellia_schedule_key(256, key.data(), &table);
  bytes in = plain, cipher(plain.size()), enc_iv = iv;
  ASSERT_EQ(cbc_encrypt(in.data(), &table, enc_iv.data(), static_cast<std::int32_t>(plain.size()), cipher.data()), 1);
  bytes back = cipher, dec_iv = iv;
  ASSERT_EQ(
      cbc_decrypt_with(*k, back.data(), &table, dec_iv.data(), static_cast<std::int32_t>(back.size()), back.data()), 1);
  EXPECT_TRUE(back == plain);
  EXPECT_EQ(dec_iv, enc_iv);
  expect_like_portable(table, cipher, iv, {12345, 65536 + 7}, false, "8 MiB split");
}

std::vector<std::string> kernel_names() {
  std::vector<std::string> names;
  for (const cbc_kernel &k : cbc_decrypt_kernels()) names.emplace_back(k.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Kernels, Kernel, ::testing::ValuesIn(kernel_names()), kernel_param_name);

TEST(KernelChoice, ChosenIsTheFirstThatRunsAndPortableRunsEverywhere) {
  const auto list = cbc_decrypt_kernels();
  ASSERT_FALSE(list.empty());
  EXPECT_STREQ(list.back().name, "portable");
  EXPECT_TRUE(list.back().runs_here);
  const cbc_kernel *first = nullptr;
  for (const cbc_kernel &k : list)
    if (k.runs_here && first == nullptr) first = &k;
  EXPECT_EQ(&cbc_chosen_kernel(), first);
  // A run on an emulated processor names the kernel that processor must get.
  if (const char *want = std::getenv("KVT_EXPECTED_KERNEL"); want != nullptr && *want != '\0') {
    EXPECT_STREQ(cbc_chosen_kernel().name, want);
  }
  std::printf("kernel chosen: %s\n", cbc_chosen_kernel().name);
  RecordProperty("chosen_kernel", cbc_chosen_kernel().name);
}

}  // namespace
