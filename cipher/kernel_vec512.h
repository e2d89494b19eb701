// 64 blocks a step: 512-bit registers, each holding four blocks or, once
// transposed, one byte of 16 blocks in each 128-bit lane.
// The including file defines KVT_VEC (attributes with its target).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

// The 16 bytes in every lane (the masked form: GCC 12 warns of the plain
// one's undefined source).
KVT_VEC inline __m512i broadcast_lanes(__m128i x) {
  return _mm512_mask_broadcast_i32x4(_mm512_setzero_si512(), static_cast<__mmask16>(0xFFFF), x);
}

struct v512 {
  using reg = __m512i;
  KVT_VEC static reg load(const std::uint8_t *p) { return _mm512_loadu_si512(p); }
  KVT_VEC static void store(std::uint8_t *p, reg v) { _mm512_storeu_si512(p, v); }
  KVT_VEC static reg set1(std::uint8_t b) { return _mm512_set1_epi8(static_cast<char>(b)); }
  KVT_VEC static reg set1_64(std::uint64_t q) { return _mm512_set1_epi64(static_cast<long long>(q)); }
  KVT_VEC static reg lanes(const std::uint8_t *t) {
    return broadcast_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
  }
  KVT_VEC static reg unpack_lo(reg a, reg b) { return _mm512_unpacklo_epi8(a, b); }
  KVT_VEC static reg unpack_hi(reg a, reg b) { return _mm512_unpackhi_epi8(a, b); }
  KVT_VEC static reg add(reg a, reg b) { return _mm512_add_epi8(a, b); }
  template <int N>
  KVT_VEC static reg shift_right16(reg a) {
    return _mm512_srli_epi16(a, N);
  }
  KVT_VEC static reg shuffle(reg table, reg idx) { return _mm512_shuffle_epi8(table, idx); }
  // (prev, blocks 0 to 2 of v): lane 3 of the broadcast prev, then v's lanes 0 to 2.
  KVT_VEC static reg shift_in(__m128i prev, reg v) {
    return _mm512_maskz_alignr_epi64(static_cast<__mmask8>(0xFF), v, broadcast_lanes(prev), 6);
  }
};

}  // namespace
