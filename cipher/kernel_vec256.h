// 32 blocks a step: 256-bit registers, each holding two blocks or, once
// transposed, one byte of 16 blocks in each 128-bit lane.
// The including file defines KVT_VEC (attributes with its target).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct v256 {
  using reg = __m256i;
  KVT_VEC static reg load(const std::uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
  KVT_VEC static void store(std::uint8_t *p, reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
  KVT_VEC static reg set1(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  KVT_VEC static reg set1_64(std::uint64_t q) { return _mm256_set1_epi64x(static_cast<long long>(q)); }
  // The same 16 bytes in every lane.
  KVT_VEC static reg lanes(const std::uint8_t *t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
  }
  KVT_VEC static reg unpack_lo(reg a, reg b) { return _mm256_unpacklo_epi8(a, b); }
  KVT_VEC static reg unpack_hi(reg a, reg b) { return _mm256_unpackhi_epi8(a, b); }
  KVT_VEC static reg add(reg a, reg b) { return _mm256_add_epi8(a, b); }
  template <int N>
  KVT_VEC static reg shift_right16(reg a) {
    return _mm256_srli_epi16(a, N);
  }
  KVT_VEC static reg shuffle(reg table, reg idx) { return _mm256_shuffle_epi8(table, idx); }
  // (prev, first block of v)
  KVT_VEC static reg shift_in(__m128i prev, reg v) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(prev), _mm256_castsi256_si128(v), 1);
  }
};

}  // namespace
