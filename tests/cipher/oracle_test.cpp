// Comparison with OpenSSL's Camellia.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "cipher/camellia.h"
#include "cipher/cbc.h"
#include "cipher/derive.h"
#include "common/keys.h"
#include "kvt_deployment.h"
#include "support/bytes.h"

using bytes = std::vector<std::uint8_t>;

namespace {

// One unpadded EVP run; the cipher is chosen by name.
bytes evp(const EVP_CIPHER *cipher, bool enc, const bytes &key, const bytes &iv, const bytes &in) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  bytes out(in.size() + 16);
  int n = 0, fin = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &fin), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(n + fin));
  return out;
}

const EVP_CIPHER *ecb_for(int bits) {
  return bits == 128 ? EVP_camellia_128_ecb() : bits == 192 ? EVP_camellia_192_ecb() : EVP_camellia_256_ecb();
}

TEST(Oracle, SingleBlocksMatchForEveryKeySize) {
  std::mt19937 rng(11);
  for (int bits : {128, 192, 256}) {
    for (int i = 0; i < 300; ++i) {
      const bytes key = random_bytes(rng, static_cast<std::size_t>(bits / 8)), block = random_bytes(rng, 16);
      key_table t;
      camellia_schedule_key(bits, key.data(), &t);
      std::uint8_t c[16], p[16];
      camellia_encrypt_block(bits, block.data(), &t, c);
      ASSERT_EQ(bytes(c, c + 16), evp(ecb_for(bits), true, key, {}, block)) << bits;
      camellia_decrypt_block(bits, block.data(), &t, p);
      ASSERT_EQ(bytes(p, p + 16), evp(ecb_for(bits), false, key, {}, block)) << bits;
    }
  }
}

TEST(Oracle, CbcMatchesForRandomKeysIvsAndLengths) {
  std::mt19937 rng(12);
  for (int i = 0; i < 200; ++i) {
    const bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16);
    const std::size_t len = 16 * (1 + rng() % 300);
    const bytes plain = random_bytes(rng, len);
    key_table t;
    camellia_schedule_key(256, key.data(), &t);

    bytes in = plain, out(len), chain = iv;
    ASSERT_EQ(cbc_encrypt(in.data(), &t, chain.data(), static_cast<std::int32_t>(len), out.data()), 1);
    const bytes expect = evp(EVP_camellia_256_cbc(), true, key, iv, plain);
    ASSERT_EQ(out, expect) << "length " << len;
    ASSERT_EQ(chain, bytes(expect.end() - 16, expect.end()));

    bytes back = expect, dchain = iv;
    ASSERT_EQ(cbc_decrypt(back.data(), &t, dchain.data(), static_cast<std::int32_t>(len), back.data()), 1);
    ASSERT_EQ(back, evp(EVP_camellia_256_cbc(), false, key, iv, expect));
    ASSERT_EQ(back, plain);
    ASSERT_EQ(dchain, chain);
  }
}

// The derivation recomputed with OpenSSL from the configured key material.
bytes expected_raw_key(const std::string &s1, std::size_t l1, const std::string &s2, std::size_t l2) {
  bytes k(32), b(&KVT_KEY_B[0], &KVT_KEY_B[32]);
  for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(KVT_KEY_A[i] ^ KVT_KEY_B[i]);
  bytes raw = evp(EVP_camellia_256_cbc(), true, k, bytes(16, 0), b);
  for (std::size_t j = 0; j < std::min(l1, s1.size()); ++j) raw[j % 16] ^= static_cast<std::uint8_t>(s1[j]);
  for (std::size_t j = 0; j < std::min(l2, s2.size()); ++j) raw[16 + j % 16] ^= static_cast<std::uint8_t>(s2[j]);
  return raw;
}

TEST(Oracle, DeriveKeyUsesTheConfiguredKeyMaterial) {
  struct pair_case {
    std::string s1, s2;
  };
  const pair_case cases[] = {{"", ""}, {"admin", "secret"}, {"abcdefghijklmnopqrst", "x"}, {KVT_KEY_D, KVT_KEY_C}};
  std::mt19937 rng(13);
  for (const auto &c : cases) {
    key_table t;
    derive_deployment_key(&t, c.s1.c_str(), static_cast<std::int32_t>(c.s1.size()), c.s2.c_str(),
                          static_cast<std::int32_t>(c.s2.size()));
    const bytes raw = expected_raw_key(c.s1, c.s1.size(), c.s2, c.s2.size());
    for (int i = 0; i < 4; ++i) {
      const bytes block = random_bytes(rng, 16);
      std::uint8_t ours[16];
      camellia_encrypt_block(256, block.data(), &t, ours);
      EXPECT_EQ(bytes(ours, ours + 16), evp(EVP_camellia_256_ecb(), true, raw, {}, block)) << c.s1 << "/" << c.s2;
    }
  }
}

}  // namespace
