#include <gtest/gtest.h>

#include <cstring>

#include "cipher/camellia.h"
#include "cipher/cbc.h"
#include "support/bytes.h"

using bytes = std::vector<std::uint8_t>;

namespace {

class Cbc : public ::testing::Test {
 protected:
  void SetUp() override {
    const bytes key = random_bytes(rng, 32);
    camellia_schedule_key(256, key.data(), &table);
    iv0 = random_bytes(rng, 16);
  }
  std::mt19937 rng{7};
  key_table table{};
  bytes iv0;
};

TEST_F(Cbc, ChainSplitAcrossCallsEqualsOneCall) {
  const bytes plain = random_bytes(rng, 48);

  bytes in1 = plain, out1(48), iv1 = iv0;
  ASSERT_EQ(cbc_encrypt(in1.data(), &table, iv1.data(), 48, out1.data()), 1);

  bytes in2 = plain, out2(48), iv2 = iv0;
  ASSERT_EQ(cbc_encrypt(in2.data(), &table, iv2.data(), 16, out2.data()), 1);
  ASSERT_EQ(cbc_encrypt(in2.data() + 16, &table, iv2.data(), 32, out2.data() + 16), 1);
  EXPECT_EQ(out1, out2);
  EXPECT_EQ(iv1, iv2);
  EXPECT_EQ(in1, in2);
  EXPECT_EQ(iv1, bytes(out1.end() - 16, out1.end()));

  bytes back1(48), div1 = iv0;
  ASSERT_EQ(cbc_decrypt(out1.data(), &table, div1.data(), 48, back1.data()), 1);
  bytes back2(48), div2 = iv0;
  ASSERT_EQ(cbc_decrypt(out1.data(), &table, div2.data(), 32, back2.data()), 1);
  ASSERT_EQ(cbc_decrypt(out1.data() + 32, &table, div2.data(), 16, back2.data() + 32), 1);
  EXPECT_EQ(back1, plain);
  EXPECT_EQ(back2, plain);
  EXPECT_EQ(div1, iv1);
  EXPECT_EQ(div2, iv1);
}

TEST_F(Cbc, InPlaceEqualsSeparateBuffers) {
  for (std::int32_t len : {16, 32, 48, 64, 80, 400, 4096}) {
    const bytes plain = random_bytes(rng, static_cast<std::size_t>(len));
    bytes in = plain, out(plain.size()), iv_sep = iv0;
    ASSERT_EQ(cbc_encrypt(in.data(), &table, iv_sep.data(), len, out.data()), 1);
    bytes buf = plain, iv_in = iv0;
    ASSERT_EQ(cbc_encrypt(buf.data(), &table, iv_in.data(), len, buf.data()), 1);
    EXPECT_EQ(buf, out) << len;
    EXPECT_EQ(iv_in, iv_sep) << len;

    bytes dec(plain.size()), dv_sep = iv0;
    ASSERT_EQ(cbc_decrypt(out.data(), &table, dv_sep.data(), len, dec.data()), 1);
    bytes dv_in = iv0;
    ASSERT_EQ(cbc_decrypt(buf.data(), &table, dv_in.data(), len, buf.data()), 1);
    EXPECT_EQ(dec, plain) << len;
    EXPECT_EQ(buf, plain) << len;
    EXPECT_EQ(dv_in, dv_sep) << len;
    EXPECT_EQ(dv_in, iv_sep) << len;
  }
}

TEST_F(Cbc, ArgumentFaultsChangeNothing) {
  struct fault {
    const char *what;
    bool null_in, null_out;
    std::int32_t length;
  };
  const fault faults[] = {{"null input", true, false, 32}, {"null output", false, true, 32},
                          {"length 17", false, false, 17}, {"length 8", false, false, 8},
                          {"length 33", false, false, 33}, {"negative length", false, false, -16}};
  const bytes in0 = random_bytes(rng, 64), out0 = random_bytes(rng, 64);
  for (const auto &f : faults) {
    for (bool enc : {true, false}) {
      bytes in = in0, out = out0, iv = iv0;
      std::uint8_t *pin = f.null_in ? nullptr : in.data();
      std::uint8_t *pout = f.null_out ? nullptr : out.data();
      const int r = enc ? cbc_encrypt(pin, &table, iv.data(), f.length, pout)
                        : cbc_decrypt(pin, &table, iv.data(), f.length, pout);
      EXPECT_EQ(r, 0) << f.what << (enc ? " encrypt" : " decrypt");
      EXPECT_EQ(in, in0) << f.what;
      EXPECT_EQ(out, out0) << f.what;
      EXPECT_EQ(iv, iv0) << f.what;
    }
  }
}

TEST_F(Cbc, LengthZeroSucceedsAndChangesNothing) {
  const bytes in0 = random_bytes(rng, 16), out0 = random_bytes(rng, 16);
  for (bool enc : {true, false}) {
    bytes in = in0, out = out0, iv = iv0;
    const int r = enc ? cbc_encrypt(in.data(), &table, iv.data(), 0, out.data())
                      : cbc_decrypt(in.data(), &table, iv.data(), 0, out.data());
    EXPECT_EQ(r, 1);
    EXPECT_EQ(in, in0);
    EXPECT_EQ(out, out0);
    EXPECT_EQ(iv, iv0);
  }
}

TEST_F(Cbc, EncryptLeavesInputXoredWithChainingValues) {
  const bytes plain = random_bytes(rng, 48);
  bytes in = plain, out(48), iv = iv0;
  ASSERT_EQ(cbc_encrypt(in.data(), &table, iv.data(), 48, out.data()), 1);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(in[i], plain[i] ^ iv0[i]);
    EXPECT_EQ(in[16 + i], plain[16 + i] ^ out[i]);
    EXPECT_EQ(in[32 + i], plain[32 + i] ^ out[16 + i]);
  }
  // Each output block is the block cipher applied to that XORed input.
  for (std::size_t b = 0; b < 3; ++b) {
    std::uint8_t c[16];
    camellia_encrypt_block(256, in.data() + 16 * b, &table, c);
    EXPECT_EQ(bytes(c, c + 16), bytes(out.begin() + static_cast<long>(16 * b), out.begin() + static_cast<long>(16 * b + 16)));
  }
  EXPECT_EQ(iv, bytes(out.begin() + 32, out.end()));
}

TEST_F(Cbc, OneBlockUnderZeroChainingValueIsThePlainBlockCipher) {
  const bytes plain = random_bytes(rng, 16);
  bytes in = plain, out(16), iv(16, 0);
  ASSERT_EQ(cbc_encrypt(in.data(), &table, iv.data(), 16, out.data()), 1);
  EXPECT_EQ(in, plain);
  std::uint8_t c[16];
  camellia_encrypt_block(256, plain.data(), &table, c);
  EXPECT_EQ(out, bytes(c, c + 16));
  EXPECT_EQ(iv, out);
}

TEST_F(Cbc, DecryptLeavesSeparateInputUnchanged) {
  const bytes cipher = random_bytes(rng, 96);
  bytes in = cipher, out(96), iv = iv0;
  ASSERT_EQ(cbc_decrypt(in.data(), &table, iv.data(), 96, out.data()), 1);
  EXPECT_EQ(in, cipher);
  EXPECT_EQ(iv, bytes(cipher.end() - 16, cipher.end()));
  // Block i of the plaintext is D(C(i)) XOR C(i - 1).
  for (std::size_t b = 0; b < 6; ++b) {
    std::uint8_t d[16];
    camellia_decrypt_block(256, cipher.data() + 16 * b, &table, d);
    for (std::size_t i = 0; i < 16; ++i) {
      const std::uint8_t prev = b == 0 ? iv0[i] : cipher[16 * (b - 1) + i];
      ASSERT_EQ(out[16 * b + i], d[i] ^ prev) << b;
    }
  }
}

}  // namespace
