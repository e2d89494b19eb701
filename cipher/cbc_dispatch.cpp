// The list of CBC decryption kernels and the one chosen for this processor.
#include "cipher/cbc_kernels.h"

#include <array>

#include "cipher/cpu_features.h"

namespace {

#if defined(KVT_X86_KERNELS)
std::array<cbc_kernel, 6> make_list() {
  const cpu_features &c = this_cpu();
  return {{{"gfni-avx512", cbc_decrypt_gfni_avx512, cbc_decrypt_gfni_avx512_sbox, c.avx512 && c.gfni},
           {"gfni-avx2", cbc_decrypt_gfni_avx2, cbc_decrypt_gfni_avx2_sbox, c.avx2 && c.gfni},
           {"aesni-avx512", cbc_decrypt_aesni_avx512, cbc_decrypt_aesni_avx512_sbox, c.avx512 && c.vaes && c.aes},
           {"aesni-avx2", cbc_decrypt_aesni_avx2, cbc_decrypt_aesni_avx2_sbox, c.avx2 && c.vaes && c.aes},
           {"aesni-avx", cbc_decrypt_aesni_avx, cbc_decrypt_aesni_avx_sbox, c.avx && c.aes},
           {"portable", nullptr, nullptr, true}}};
}
#else
std::array<cbc_kernel, 1> make_list() { return {{{"portable", nullptr, nullptr, true}}}; }
#endif

const auto &kernels() {
  static const auto list = make_list();
  return list;
}

}  // namespace

std::span<const cbc_kernel> cbc_decrypt_kernels() { return kernels(); }

const cbc_kernel &cbc_chosen_kernel() {
  static const cbc_kernel &chosen = [] () -> const cbc_kernel & {
    for (const cbc_kernel &k : kernels())
      if (k.runs_here) return k;
    return kernels().back();
  }();
  return chosen;
}
