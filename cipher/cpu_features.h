// The x86 instruction sets the kernels use, as the processor reports them and
// the operating system saves their registers.
#pragma once

struct cpu_features {
  bool aes = false, avx = false, avx2 = false, vaes = false, gfni = false;
  bool avx512 = false;  // AVX-512 F and BW
};

// Asked once; all false where the processor is not x86.
const cpu_features &this_cpu();
