// Camellia's S-boxes through the AES round instruction: the box's input map
// as two nibble lookups, the bytes placed so that ShiftRows puts them back,
// AESENCLAST with a zero key (inversion and AES's affine map), then the
// output map with AES's map undone as two more nibble lookups.
// The including file defines KVT_VEC (attributes with its target).
#pragma once

#include <immintrin.h>

#include <array>

#include "cipher/sbox_affine.h"

namespace {

// One width only is compiled in each kernel.
template <class R>
KVT_VEC inline R aes_last(R x) {
  if constexpr (sizeof(R) == 16)
    return _mm_aesenclast_si128(x, _mm_setzero_si128());
  else if constexpr (sizeof(R) == 32)
    return _mm256_aesenclast_epi128(x, _mm256_setzero_si256());
  else
    return _mm512_aesenclast_epi128(x, _mm512_setzero_si512());
}

template <int Box>
struct aes_box_tables {
  static constexpr camellia_affine::nibble_tables in = camellia_affine::nibbles(camellia_affine::box_in(Box));
  static constexpr camellia_affine::nibble_tables out =
      camellia_affine::nibbles(camellia_affine::box_out_after_aes(Box));
};
inline constexpr std::array<std::uint8_t, 16> unshift_rows = camellia_affine::inverse_shift_rows();

template <class V>
struct aes_boxes : V {
  using reg = typename V::reg;
  KVT_VEC static reg lookup(reg x, const camellia_affine::nibble_tables &t) {
    const reg low = V::set1(0x0F);
    return V::shuffle(V::lanes(t.lo.data()), x & low) ^
           V::shuffle(V::lanes(t.hi.data()), V::template shift_right16<4>(x) & low);
  }
  template <int Box>
  KVT_VEC static reg box(reg x) {
    const reg u = V::shuffle(lookup(x, aes_box_tables<Box>::in), V::lanes(unshift_rows.data()));
    return lookup(aes_last(u), aes_box_tables<Box>::out);
  }
};

}  // namespace
