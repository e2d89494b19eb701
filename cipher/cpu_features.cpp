#include "cipher/cpu_features.h"

#include "cipher/cbc_kernels.h"

#if defined(KVT_X86_KERNELS)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr bool bit(std::uint32_t word, int n) { return ((word >> n) & 1u) != 0; }

#if defined(KVT_X86_KERNELS)
// Which register states the system saves on a switch (XCR0).
__attribute__((target("xsave"))) unsigned long long saved_state() { return _xgetbv(0); }

cpuid_words read_cpuid() {
  cpuid_words w;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0 || a < 1) return w;
  w.max_leaf = a;
  __cpuid(1, a, b, c, d);
  w.leaf1_ecx = c;
  if (w.max_leaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    w.leaf7_ebx = b;
    w.leaf7_ecx = c;
  }
  // XGETBV itself faults where the system has not enabled it.
  if (bit(w.leaf1_ecx, 27)) w.xcr0 = saved_state();
  return w;
}
#else
cpuid_words read_cpuid() { return {}; }
#endif

}  // namespace

cpu_features features_of(const cpuid_words &w) {
  cpu_features f;
  if (w.max_leaf < 1) return f;
  const bool osxsave = bit(w.leaf1_ecx, 27);
  const bool ymm_saved = osxsave && (w.xcr0 & 0x6u) == 0x6u;          // SSE and AVX state
  const bool zmm_saved = ymm_saved && (w.xcr0 & 0xE0u) == 0xE0u;      // mask, upper ZMM, ZMM16-31
  f.aes = bit(w.leaf1_ecx, 25);
  f.avx = ymm_saved && bit(w.leaf1_ecx, 28);
  if (w.max_leaf < 7) return f;
  f.gfni = bit(w.leaf7_ecx, 8);
  f.avx2 = f.avx && bit(w.leaf7_ebx, 5);
  f.vaes = f.avx && bit(w.leaf7_ecx, 9);  // VEX and EVEX forms only
  f.avx512f = zmm_saved && bit(w.leaf7_ebx, 16);
  f.avx512bw = f.avx512f && bit(w.leaf7_ebx, 30);
  return f;
}

const cpu_features &this_cpu() {
  static const cpu_features f = features_of(read_cpuid());
  return f;
}
