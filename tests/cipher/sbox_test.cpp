// The S-boxes as affine maps around inversion in the AES field, and each
// kernel's S-boxes as its instructions compute them, for every input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cipher/camellia_rounds.h"
#include "cipher/cbc_kernels.h"
#include "cipher/sbox_affine.h"
#include "support/kernel_param.h"

namespace {

using namespace camellia_affine;

unsigned table_box(int box, unsigned x) {
  switch (box) {
    case 1:
      return camellia_detail::s1(x);
    case 2:
      return camellia_detail::s2(x);
    case 3:
      return camellia_detail::s3(x);
    default:
      return camellia_detail::s4(x);
  }
}

// Inverse modulo x^8 + x^4 + x^3 + x + 1 by search, 0 for 0.
unsigned field_inverse(unsigned a) {
  auto mul = [](unsigned x, unsigned y) {
    unsigned r = 0;
    for (; y != 0; y >>= 1, x = (x << 1) ^ ((x & 0x80u) ? 0x11Bu : 0u))
      if (y & 1u) r ^= x;
    return r & 0xFFu;
  };
  for (unsigned b = 1; b < 256; ++b)
    if (mul(a, b) == 1) return b;
  return 0;
}

unsigned aes_sub_byte(unsigned x) { return apply(aes_linear(), field_inverse(x)) ^ aes_constant; }

TEST(SboxMaps, EveryBoxIsItsMapsAroundTheFieldInverse) {
  for (int box = 1; box <= 4; ++box)
    for (unsigned x = 0; x < 256; ++x) {
      const unsigned u = apply(box_in(box), x);
      ASSERT_EQ(apply(box_out(box), field_inverse(u)), table_box(box, x)) << "box " << box << " x " << x;
      ASSERT_EQ(apply(box_out_after_aes(box), aes_sub_byte(u)), table_box(box, x)) << "box " << box << " x " << x;
      ASSERT_EQ(nibbles(box_in(box)).lo[x & 15] ^ nibbles(box_in(box)).hi[x >> 4], u) << "box " << box << " x " << x;
    }
}

TEST(SboxMaps, GfniMatrixRowsAreTheMapsRows) {
  // Bit i of the map's result is the parity of row i (byte 7 - i) and the input.
  for (int box = 1; box <= 4; ++box) {
    const std::uint64_t q = gfni_matrix(box_in(box).m);
    for (unsigned x = 0; x < 256; ++x) {
      unsigned r = 0;
      for (int i = 0; i < 8; ++i)
        r |= static_cast<unsigned>(__builtin_parity(static_cast<unsigned>((q >> (8 * (7 - i))) & x))) << i;
      ASSERT_EQ(r, apply(box_in(box).m, x)) << "box " << box << " x " << x;
    }
  }
}

TEST(SboxMaps, UnshiftRowsThenShiftRowsIsTheIdentity) {
  const auto idx = inverse_shift_rows();
  // ShiftRows: out[r + 4c] = in[r + 4((c + r) % 4)].
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(idx[static_cast<std::size_t>(r + 4 * ((c + r) % 4))], r + 4 * c);
}

class KernelSbox : public ::testing::TestWithParam<std::string> {};

const cbc_kernel *find(const std::string &name) {
  for (const cbc_kernel &k : cbc_decrypt_kernels())
    if (name == k.name) return &k;
  return nullptr;
}

TEST_P(KernelSbox, EveryInputOfEveryBoxMatchesTheTable) {
  const cbc_kernel *k = find(GetParam());
  ASSERT_NE(k, nullptr);
  if (!k->runs_here) GTEST_SKIP() << "this processor lacks " << k->name;
  std::uint8_t in[256], out[256];
  // Inputs in every byte position of the registers, in two orders.
  for (bool reversed : {false, true}) {
    for (unsigned i = 0; i < 256; ++i) in[i] = static_cast<std::uint8_t>(reversed ? 255 - i : (i * 7) & 0xFF);
    for (int box = 1; box <= 4; ++box) {
      k->sbox(box, in, out);
      for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], table_box(box, in[i])) << k->name << " box " << box << " x " << +in[i];
    }
  }
}

std::vector<std::string> simd_kernel_names() {
  std::vector<std::string> names;
  for (const cbc_kernel &k : cbc_decrypt_kernels())
    if (k.sbox != nullptr) names.emplace_back(k.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelSbox, ::testing::ValuesIn(simd_kernel_names()), kernel_param_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelSbox);

}  // namespace
