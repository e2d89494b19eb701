// The x86 instruction sets the kernels use, as the processor reports them and
// the operating system saves their registers.
#pragma once

#include <cstdint>

struct cpu_features {
  bool aes = false, avx = false, avx2 = false, vaes = false, gfni = false;
  bool avx512f = false, avx512bw = false;
};

// The answers of CPUID and XGETBV as read. Decoding them is kept apart from
// reading them, so that any processor can be described to it.
struct cpuid_words {
  std::uint32_t max_leaf = 0;                   // leaf 0, EAX
  std::uint32_t leaf1_ecx = 0;                  // leaf 1, ECX
  std::uint32_t leaf7_ebx = 0, leaf7_ecx = 0;   // leaf 7 sub-leaf 0; meaningless when max_leaf < 7
  std::uint64_t xcr0 = 0;                       // meaningless unless leaf 1 reports OSXSAVE
};

// What the processor has and the system saves: AVX and everything encoded
// with VEX or EVEX only where the system saves the YMM state, AVX-512 only
// where it saves the mask and ZMM state too.
cpu_features features_of(const cpuid_words &w);

// Asked once; all false where the processor is not x86.
const cpu_features &this_cpu();
