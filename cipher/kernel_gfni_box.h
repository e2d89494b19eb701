// Camellia's S-boxes through GFNI: one affine map (the box's input map in the
// AES field), then inversion with the output map.
// The including file defines KVT_VEC (attributes with its target).
#pragma once

#include <immintrin.h>

#include "cipher/sbox_affine.h"

namespace {

// m * x ^ C, and m * inv(x) ^ C; one width only is compiled in each kernel.
template <int C, class R>
KVT_VEC inline R affine(R x, R m) {
  if constexpr (sizeof(R) == 32)
    return _mm256_gf2p8affine_epi64_epi8(x, m, C);
  else
    return _mm512_gf2p8affine_epi64_epi8(x, m, C);
}
template <int C, class R>
KVT_VEC inline R affine_inverse(R x, R m) {
  if constexpr (sizeof(R) == 32)
    return _mm256_gf2p8affineinv_epi64_epi8(x, m, C);
  else
    return _mm512_gf2p8affineinv_epi64_epi8(x, m, C);
}

template <class V>
struct gfni_boxes : V {
  using reg = typename V::reg;
  template <int Box>
  KVT_VEC static reg box(reg x) {
    using namespace camellia_affine;
    constexpr affine_map in = box_in(Box), out = box_out(Box);
    const reg u = affine<in.c>(x, V::set1_64(gfni_matrix(in.m)));
    return affine_inverse<out.c>(u, V::set1_64(gfni_matrix(out.m)));
  }
};

}  // namespace
