#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cipher/camellia.h"
#include "cipher/derive.h"
#include "common/keys.h"
#include "kvt_deployment.h"
#include "support/bytes.h"

using bytes = std::vector<std::uint8_t>;

namespace {

const key_material configured{KVT_KEY_A, KVT_KEY_B};

// 32 bytes of a key-material text, zeros after a short one.
std::string material_bytes(const char *text) {
  std::string s(text, std::min<std::size_t>(std::strlen(text), 32));
  s.resize(32, '\0');
  return s;
}

// The raw key that depends on the key material alone: B enciphered in CBC
// mode under A XOR B with an all-zero chaining value, built block by block.
bytes base_raw_key(const key_material &m = configured) {
  const std::string a = material_bytes(m.a), mb = material_bytes(m.b);
  std::uint8_t k[32], b[32];
  std::memcpy(b, mb.data(), 32);
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(a[static_cast<std::size_t>(i)] ^ b[i]);
  key_table t;
  camellia_schedule_key(256, k, &t);
  bytes raw(32);
  camellia_encrypt_block(256, b, &t, raw.data());
  std::uint8_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = static_cast<std::uint8_t>(b[16 + i] ^ raw[static_cast<std::size_t>(i)]);
  camellia_encrypt_block(256, x, &t, raw.data() + 16);
  return raw;
}

key_table table_of(const bytes &raw) {
  key_table t;
  std::memset(&t, 0, sizeof t);
  camellia_schedule_key(256, raw.data(), &t);
  return t;
}

key_table derived(const std::string &s1, std::int32_t l1, const std::string &s2, std::int32_t l2,
                  const key_material &m = configured) {
  key_table t;
  std::memset(&t, 0, sizeof t);
  EXPECT_EQ(derive_key(&t, m, s1.c_str(), l1, s2.c_str(), l2), 1);
  return t;
}

bool same(const key_table &a, const key_table &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DeriveKey, EmptyStringsGiveTheKeyOfTheKeyMaterialAlone) {
  EXPECT_TRUE(same(derived("", 0, "", 0), table_of(base_raw_key())));
  // A limit of 0 lets nothing of a string count.
  EXPECT_TRUE(same(derived("operator", 0, "secret", 0), table_of(base_raw_key())));
}

TEST(DeriveKey, SameStringsGiveTheSameTable) {
  EXPECT_TRUE(same(derived("admin", 5, "pass1234", 8), derived("admin", 5, "pass1234", 8)));
}

struct fold_case {
  const char *what;
  std::string s1;
  std::int32_t l1;
  std::string s2;
  std::int32_t l2;
  bytes changes;  // XOR applied to the base raw key
};

fold_case make_case(const char *what, std::string s1, std::int32_t l1, std::string s2, std::int32_t l2) {
  // Characters wrap within each 16-byte half.
  bytes x(32, 0);
  for (std::int32_t j = 0; j < l1 && j < static_cast<std::int32_t>(std::strlen(s1.c_str())); ++j)
    x[static_cast<std::size_t>(j % 16)] ^= static_cast<std::uint8_t>(s1[static_cast<std::size_t>(j)]);
  for (std::int32_t j = 0; j < l2 && j < static_cast<std::int32_t>(std::strlen(s2.c_str())); ++j)
    x[static_cast<std::size_t>(16 + j % 16)] ^= static_cast<std::uint8_t>(s2[static_cast<std::size_t>(j)]);
  return {what, std::move(s1), l1, std::move(s2), l2, x};
}

TEST(DeriveKey, StringsFoldIntoTheirHalves) {
  const std::string login20 = "abcdefghijklmnopqrst";
  const fold_case cases[] = {
      make_case("one-character login", "a", 1, "", 0),
      make_case("16-character login", "abcdefghijklmnop", 16, "", 0),
      make_case("20-character login", login20, 20, "pw", 2),
      make_case("32-character strings", KVT_KEY_D, 32, KVT_KEY_C, 32),
      make_case("password only", "", 0, "hunter2", 7),
  };
  const bytes base = base_raw_key();
  for (const auto &c : cases) {
    bytes raw = base;
    for (std::size_t i = 0; i < 32; ++i) raw[i] ^= c.changes[i];
    EXPECT_TRUE(same(derived(c.s1, c.l1, c.s2, c.l2), table_of(raw))) << c.what;
  }

  // The 20-character login touches bytes 0 to 3 twice: characters 16 to 19
  // fold back onto 0 to 3.
  bytes twice = base;
  for (std::size_t j = 0; j < 20; ++j) twice[j % 16] ^= static_cast<std::uint8_t>(login20[j]);
  bytes once = base;
  for (std::size_t j = 0; j < 16; ++j) once[j] ^= static_cast<std::uint8_t>(login20[j]);
  EXPECT_TRUE(same(derived(login20, 20, "", 0), table_of(twice)));
  EXPECT_FALSE(same(derived(login20, 20, "", 0), table_of(once)));
}

TEST(DeriveKey, LimitAndZeroByteEndAString) {
  EXPECT_TRUE(same(derived("abcdef", 3, "uvwxyz", 2), derived("abc", 3, "uv", 2)));
  EXPECT_FALSE(same(derived("abcdef", 4, "", 0), derived("abc", 3, "", 0)));
  // A limit beyond the string changes nothing.
  EXPECT_TRUE(same(derived("abc", 32, "uv", 100), derived("abc", 3, "uv", 2)));
  const std::string with_zero("ab\0cd", 5);
  key_table t;
  derive_key(&t, configured, with_zero.c_str(), 5, with_zero.c_str(), 5);
  EXPECT_TRUE(same(t, derived("ab", 2, "ab", 2)));
}

TEST(DeriveKey, TheKeyMaterialGivenIsTheOneUsed) {
  struct material_case {
    const char *what;
    key_material m;
  };
  const material_case cases[] = {
      {"configured", configured},
      {"other digits", {"11111111112222222222333333333344", "98765432109876543210987654321098"}},
      {"A and B exchanged", {KVT_KEY_B, KVT_KEY_A}},
      {"short texts count as zero-padded", {"12345", "678"}},
      {"long texts count with 32 characters", {KVT_KEY_A "99", KVT_KEY_B "7"}},
  };
  for (const auto &c : cases) {
    bytes raw = base_raw_key(c.m);
    for (std::size_t j = 0; j < 5; ++j) raw[j] ^= static_cast<std::uint8_t>("admin"[j]);
    for (std::size_t j = 0; j < 2; ++j) raw[16 + j] ^= static_cast<std::uint8_t>("pw"[j]);
    EXPECT_TRUE(same(derived("admin", 5, "pw", 2, c.m), table_of(raw))) << c.what;
  }
  EXPECT_FALSE(same(derived("admin", 5, "pw", 2, cases[1].m), derived("admin", 5, "pw", 2)));
  EXPECT_TRUE(same(derived("admin", 5, "pw", 2, cases[4].m), derived("admin", 5, "pw", 2)));
}

// Both ends and the account key derive under the deployment's A and B.
TEST(DeriveKey, DeploymentKeyIsTheDerivationUnderTheConfiguredMaterial) {
  key_table t;
  EXPECT_EQ(derive_deployment_key(&t, "operator", 8, "s3cret", 6), 1);
  EXPECT_TRUE(same(t, derived("operator", 8, "s3cret", 6)));
  EXPECT_EQ(deployment_key_material().a, std::string_view(KVT_KEY_A));
  EXPECT_EQ(deployment_key_material().b, std::string_view(KVT_KEY_B));
}

TEST(DeriveKey, SwappedStringsDiffer) {
  EXPECT_FALSE(same(derived("admin", 5, "secret", 6), derived("secret", 6, "admin", 5)));
}

TEST(XorFold, WrapsAndLeavesUnreachedBytes) {
  std::uint8_t d[16];
  std::memset(d, 0x55, sizeof d);
  xor_fold(d, 16, "ABCDEFGHIJKLMNOPQR", 32);
  EXPECT_EQ(d[0], 0x55 ^ 'A' ^ 'Q');
  EXPECT_EQ(d[1], 0x55 ^ 'B' ^ 'R');
  EXPECT_EQ(d[2], 0x55 ^ 'C');
  EXPECT_EQ(d[15], 0x55 ^ 'P');

  std::memset(d, 0x55, sizeof d);
  xor_fold(d, 16, "xy", 32);
  EXPECT_EQ(d[0], 0x55 ^ 'x');
  EXPECT_EQ(d[1], 0x55 ^ 'y');
  for (int i = 2; i < 16; ++i) EXPECT_EQ(d[i], 0x55) << i;

  // Nothing happens without a destination or with a count of 0.
  xor_fold(nullptr, 16, "abc", 3);
  std::memset(d, 0x55, sizeof d);
  xor_fold(d, 0, "abc", 3);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(d[i], 0x55) << i;
}

TEST(MixKeyMaterial, EnciphersBufferTwoUnderBufferOne) {
  std::mt19937 rng(3);
  const bytes k = random_bytes(rng, 32), p = random_bytes(rng, 32);
  bytes b1 = k, b2 = p;
  EXPECT_EQ(mix_key_material(b1.data(), 32, b2.data()), 1);
  key_table t = table_of(k);
  std::uint8_t c0[16], x[16], c1[16];
  camellia_encrypt_block(256, p.data(), &t, c0);
  for (int i = 0; i < 16; ++i) x[i] = static_cast<std::uint8_t>(p[16 + static_cast<std::size_t>(i)] ^ c0[i]);
  camellia_encrypt_block(256, x, &t, c1);
  EXPECT_EQ(bytes(b1.begin(), b1.begin() + 16), bytes(c0, c0 + 16));
  EXPECT_EQ(bytes(b1.begin() + 16, b1.end()), bytes(c1, c1 + 16));
  // Buffer 2 is left XORed with its chaining values.
  EXPECT_EQ(bytes(b2.begin(), b2.begin() + 16), bytes(p.begin(), p.begin() + 16));
  EXPECT_EQ(bytes(b2.begin() + 16, b2.end()), bytes(x, x + 16));
}

}  // namespace
