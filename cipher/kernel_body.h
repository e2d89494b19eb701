// Byte-sliced Camellia-256 decryption in CBC mode, written once for every
// register width and S-box method. B supplies the vector operations and
// B::box<1..4>; after the transposition, register i holds byte i of every
// block of the step, so the P-function is XORs of whole registers and each
// subkey byte is one broadcast register. No load or branch here depends on
// key or data; that holds for the kernels' steps only: the blocks of a call
// that fill no whole step (every call's tail, every short message) and all
// encryption run the table-driven rounds of camellia_rounds.h, whose table
// loads are indexed by key and data.
// The including file defines KVT_VEC (attributes with its target).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "cipher/camellia.h"

namespace {

template <class B>
struct cbc_kernel_body {
  using reg = typename B::reg;
  static constexpr std::size_t reg_bytes = sizeof(reg);
  static constexpr std::size_t step_blocks = reg_bytes;  // 16 registers of reg_bytes / 16 blocks

  // Every subkey byte broadcast: word w, byte j (most significant first) at 4w + j.
  struct subkeys {
    reg b[272];
  };

  // Pairs register k with k + 8 into 2k and 2k + 1, byte by byte; on the
  // 8-bit index (register, byte within the lane) this is a rotation by one,
  // so four passes exchange register and byte: a transposition of each
  // lane's 16 x 16 bytes, which is its own inverse.
  KVT_VEC static void transpose(reg (&x)[16]) {
#pragma GCC unroll 4
    for (int pass = 0; pass < 4; ++pass) {
      reg t[16];
#pragma GCC unroll 8
      for (int k = 0; k < 8; ++k) {
        t[2 * k] = B::unpack_lo(x[k], x[k + 8]);
        t[2 * k + 1] = B::unpack_hi(x[k], x[k + 8]);
      }
#pragma GCC unroll 16
      for (int i = 0; i < 16; ++i) x[i] = t[i];
    }
  }

  // u ^= P(S(t ^ k)) on the eight bytes of two halves.
  KVT_VEC static void feistel(const reg *t, reg *u, const reg *k) {
    const reg y1 = B::template box<1>(t[0] ^ k[0]), y2 = B::template box<2>(t[1] ^ k[1]);
    const reg y3 = B::template box<3>(t[2] ^ k[2]), y4 = B::template box<4>(t[3] ^ k[3]);
    const reg y5 = B::template box<2>(t[4] ^ k[4]), y6 = B::template box<3>(t[5] ^ k[5]);
    const reg y7 = B::template box<4>(t[6] ^ k[6]), y8 = B::template box<1>(t[7] ^ k[7]);
    // The left word of P is a ^ b, the right one a ^ b ^ (a rotated right by a byte).
    const reg s = y1 ^ y2 ^ y3 ^ y4, r = y5 ^ y6 ^ y7 ^ y8;
    const reg a1 = s ^ y2, a2 = s ^ y3, a3 = s ^ y4, a4 = s ^ y1;
    const reg c1 = a1 ^ r ^ y5, c2 = a2 ^ r ^ y6, c3 = a3 ^ r ^ y7, c4 = a4 ^ r ^ y8;
    u[0] = u[0] ^ c1;
    u[1] = u[1] ^ c2;
    u[2] = u[2] ^ c3;
    u[3] = u[3] ^ c4;
    u[4] = u[4] ^ c1 ^ a4;
    u[5] = u[5] ^ c2 ^ a1;
    u[6] = u[6] ^ c3 ^ a2;
    u[7] = u[7] ^ c4 ^ a3;
  }

  // Six rounds with the subkey pairs at words first, first - 2, ...
  KVT_VEC static void six_rounds(reg (&x)[16], const subkeys &k, int first) {
#pragma GCC unroll 3
    for (int r = 0; r < 6; r += 2) {
      feistel(x, x + 8, k.b + 4 * (first - 2 * r));
      feistel(x + 8, x, k.b + 4 * (first - 2 * r - 2));
    }
  }

  // The 32-bit word w (four registers) rotated left by one bit.
  KVT_VEC static void rotl1(const reg *w, reg *out) {
    const reg one = B::set1(1);
    reg top[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) top[i] = B::template shift_right16<7>(w[i]) & one;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) out[i] = B::add(w[i], w[i]) | top[(i + 1) & 3];
  }

  // FL on the left half with the pair at words a, FL^-1 on the right half with the pair at b.
  KVT_VEC static void fl_layer(reg (&x)[16], const subkeys &k, int a, int b) {
    reg t[4], r[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) t[i] = x[i] & k.b[4 * a + i];
    rotl1(t, r);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) x[4 + i] = x[4 + i] ^ r[i];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) x[i] = x[i] ^ (x[4 + i] | k.b[4 * a + 4 + i]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) x[8 + i] = x[8 + i] ^ (x[12 + i] | k.b[4 * b + 4 + i]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) t[i] = x[8 + i] & k.b[4 * b + i];
    rotl1(t, r);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) x[12 + i] = x[12 + i] ^ r[i];
  }

  // x[i] ^= the bytes of words w, w + 1, w + 2, w + 3 (in that order, by groups of four).
  KVT_VEC static void whiten(reg (&x)[16], const subkeys &k, int w0, int w1, int w2, int w3) {
    const int w[4] = {w0, w1, w2, w3};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = x[i] ^ k.b[4 * w[i / 4] + (i & 3)];
  }

  KVT_VEC static void decrypt(reg (&x)[16], const subkeys &k) {
    whiten(x, k, 64, 65, 66, 67);
    six_rounds(x, k, 62);
    fl_layer(x, k, 50, 48);
    six_rounds(x, k, 46);
    fl_layer(x, k, 34, 32);
    six_rounds(x, k, 30);
    fl_layer(x, k, 18, 16);
    six_rounds(x, k, 14);
    whiten(x, k, 2, 3, 0, 1);
  }

  // One step: every input block is read before any output is written, so the
  // output may be the input buffer.
  KVT_VEC static void step(const subkeys &k, const std::uint8_t *in, std::uint8_t *out, __m128i &prev) {
    reg x[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) x[j] = B::load(in + reg_bytes * j);
    transpose(x);
    decrypt(x, k);
    // The result block is the right half, then the left one.
    reg y[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) y[i] = x[(i + 8) & 15];
    transpose(y);
    reg chain[16];
    chain[0] = B::shift_in(prev, B::load(in));
#pragma GCC unroll 15
    for (int j = 1; j < 16; ++j) chain[j] = B::load(in + reg_bytes * j - 16);
    prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * (step_blocks - 1)));
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) B::store(out + reg_bytes * j, y[j] ^ chain[j]);
  }

  KVT_VEC static std::size_t run(const key_table *key, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks,
                                 std::uint8_t iv[16]) {
    const std::size_t steps = blocks / step_blocks;
    if (steps == 0) return 0;
    subkeys k;
    for (int w = 0; w < 68; ++w)
      for (int j = 0; j < 4; ++j) k.b[4 * w + j] = B::set1(static_cast<std::uint8_t>(key->w[w] >> (24 - 8 * j)));
    __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
    for (std::size_t s = 0; s < steps; ++s) step(k, in + 16 * step_blocks * s, out + 16 * step_blocks * s, prev);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), prev);
    return steps * step_blocks;
  }
};

}  // namespace

// Box number `box` (1 to 4) of BOXES applied to 256 bytes, for the tests.
template <class B>
KVT_VEC inline void apply_box(int box, const std::uint8_t *in, std::uint8_t *out) {
  using reg = typename B::reg;
  for (std::size_t i = 0; i < 256; i += sizeof(reg)) {
    const reg x = B::load(in + i);
    const reg y = box == 1   ? B::template box<1>(x)
                  : box == 2 ? B::template box<2>(x)
                  : box == 3 ? B::template box<3>(x)
                             : B::template box<4>(x);
    B::store(out + i, y);
  }
}

// Defines the exported kernel NAME and NAME_sbox on the box set BOXES, and
// NAME_target, the target they are compiled for.
#define KVT_DEFINE_CBC_KERNEL(NAME, BOXES)                                                                    \
  const char NAME##_target[] = KVT_TARGET;                                                                    \
  namespace {                                                                                                 \
  __attribute__((noinline, target(KVT_TARGET)))                                                               \
  std::size_t NAME##_run(const key_table *key, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks, \
                         std::uint8_t iv[16]) {                                                               \
    return cbc_kernel_body<BOXES>::run(key, in, out, blocks, iv);                                             \
  }                                                                                                           \
  }                                                                                                           \
  std::size_t NAME(const key_table *key, const std::uint8_t *in, std::uint8_t *out, std::size_t blocks,       \
                   std::uint8_t *iv) {                                                                        \
    return NAME##_run(key, in, out, blocks, iv);                                                              \
  }                                                                                                           \
  namespace {                                                                                                 \
  __attribute__((noinline, target(KVT_TARGET))) void NAME##_sbox_run(int box, const std::uint8_t *in,         \
                                                                     std::uint8_t *out) {                     \
    apply_box<BOXES>(box, in, out);                                                                           \
  }                                                                                                           \
  }                                                                                                           \
  void NAME##_sbox(int box, const std::uint8_t *in, std::uint8_t *out) { NAME##_sbox_run(box, in, out); }
