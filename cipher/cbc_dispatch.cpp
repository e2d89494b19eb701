// The list of CBC decryption kernels and the one chosen for this processor.
#include "cipher/cbc_kernels.h"

#include <array>

namespace {

// Each kernel's needs are the closure of its target: GCC lets avx2 code use
// AVX, and avx512f code use AVX2.
#if defined(KVT_X86_KERNELS)
constexpr cpu_features gfni_avx512{.avx = true, .avx2 = true, .gfni = true, .avx512f = true, .avx512bw = true};
constexpr cpu_features gfni_avx2{.avx = true, .avx2 = true, .gfni = true};
constexpr cpu_features aesni_avx512{
    .aes = true, .avx = true, .avx2 = true, .vaes = true, .avx512f = true, .avx512bw = true};
constexpr cpu_features aesni_avx2{.aes = true, .avx = true, .avx2 = true, .vaes = true};
constexpr cpu_features aesni_avx{.aes = true, .avx = true};

std::array<cbc_kernel, 6> listed() {
  return {{
      {"gfni-avx512", cbc_decrypt_gfni_avx512, cbc_decrypt_gfni_avx512_sbox, cbc_decrypt_gfni_avx512_target,
       gfni_avx512, false},
      {"gfni-avx2", cbc_decrypt_gfni_avx2, cbc_decrypt_gfni_avx2_sbox, cbc_decrypt_gfni_avx2_target, gfni_avx2,
       false},
      {"aesni-avx512", cbc_decrypt_aesni_avx512, cbc_decrypt_aesni_avx512_sbox, cbc_decrypt_aesni_avx512_target,
       aesni_avx512, false},
      {"aesni-avx2", cbc_decrypt_aesni_avx2, cbc_decrypt_aesni_avx2_sbox, cbc_decrypt_aesni_avx2_target,
       aesni_avx2, false},
      {"aesni-avx", cbc_decrypt_aesni_avx, cbc_decrypt_aesni_avx_sbox, cbc_decrypt_aesni_avx_target, aesni_avx,
       false},
      {"portable", nullptr, nullptr, "", {}, false},
  }};
}
#else
std::array<cbc_kernel, 1> listed() { return {{{"portable", nullptr, nullptr, "", {}, false}}}; }
#endif

auto make_list() {
  auto list = listed();
  for (cbc_kernel &k : list) k.runs_here = cbc_kernel_runs_on(k, this_cpu());
  return list;
}

const auto &kernels() {
  static const auto list = make_list();
  return list;
}

}  // namespace

std::span<const cbc_kernel> cbc_decrypt_kernels() { return kernels(); }

bool cbc_kernel_runs_on(const cbc_kernel &kernel, const cpu_features &have) {
  const cpu_features &n = kernel.needs;
  return (!n.aes || have.aes) && (!n.avx || have.avx) && (!n.avx2 || have.avx2) && (!n.vaes || have.vaes) &&
         (!n.gfni || have.gfni) && (!n.avx512f || have.avx512f) && (!n.avx512bw || have.avx512bw);
}

const cbc_kernel &cbc_kernel_for(const cpu_features &have) {
  for (const cbc_kernel &k : kernels())
    if (cbc_kernel_runs_on(k, have)) return k;
  return kernels().back();
}

const cbc_kernel &cbc_chosen_kernel() {
  static const cbc_kernel &chosen = cbc_kernel_for(this_cpu());
  return chosen;
}
