// 16 blocks a step: 128-bit registers, each holding one block or, once
// transposed, one byte of 16 blocks.
// The including file defines KVT_VEC (attributes with its target).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct v128 {
  using reg = __m128i;
  KVT_VEC static reg load(const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
  KVT_VEC static void store(std::uint8_t *p, reg v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
  KVT_VEC static reg set1(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  KVT_VEC static reg set1_64(std::uint64_t q) { return _mm_set1_epi64x(static_cast<long long>(q)); }
  KVT_VEC static reg lanes(const std::uint8_t *t) { return load(t); }
  KVT_VEC static reg unpack_lo(reg a, reg b) { return _mm_unpacklo_epi8(a, b); }
  KVT_VEC static reg unpack_hi(reg a, reg b) { return _mm_unpackhi_epi8(a, b); }
  KVT_VEC static reg add(reg a, reg b) { return _mm_add_epi8(a, b); }
  template <int N>
  KVT_VEC static reg shift_right16(reg a) {
    return _mm_srli_epi16(a, N);
  }
  KVT_VEC static reg shuffle(reg table, reg idx) { return _mm_shuffle_epi8(table, idx); }
  KVT_VEC static reg shift_in(__m128i prev, reg) { return prev; }
};

}  // namespace
