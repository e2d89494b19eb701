#include "cipher/cpu_features.h"

#include "cipher/cbc_kernels.h"

#if defined(KVT_X86_KERNELS)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

#if defined(KVT_X86_KERNELS)
// Which register states the system saves on a switch (XCR0).
__attribute__((target("xsave"))) unsigned long long saved_state() { return _xgetbv(0); }

cpu_features detect() {
  cpu_features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return f;
  const unsigned max_leaf = a;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  const bool aes = (c >> 25) & 1u, osxsave = (c >> 27) & 1u, avx = (c >> 28) & 1u;
  f.aes = aes;
  if (!osxsave) return f;
  const unsigned long long xcr0 = saved_state();
  const bool ymm_saved = (xcr0 & 0x6u) == 0x6u;           // SSE and AVX state
  const bool zmm_saved = ymm_saved && (xcr0 & 0xE0u) == 0xE0u;  // mask, upper ZMM, ZMM16-31
  f.avx = avx && ymm_saved;
  if (max_leaf < 7 || !f.avx) return f;
  __cpuid_count(7, 0, a, b, c, d);
  f.avx2 = (b >> 5) & 1u;
  f.gfni = (c >> 8) & 1u;
  f.vaes = (c >> 9) & 1u;
  f.avx512 = zmm_saved && ((b >> 16) & 1u) && ((b >> 30) & 1u);
  return f;
}
#else
cpu_features detect() { return {}; }
#endif

}  // namespace

const cpu_features &this_cpu() {
  static const cpu_features f = detect();
  return f;
}
