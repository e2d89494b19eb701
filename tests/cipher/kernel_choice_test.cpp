// The kernel choice as a function of what CPUID and XGETBV report: for each
// processor described, the expected kernel, and no kernel is taken whose
// compile target names an instruction set the processor lacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "cipher/cbc_kernels.h"
#include "cipher/cpu_features.h"

namespace {

// CPUID bits (leaf 1 ECX, leaf 7 EBX and ECX) and XCR0 state bits.
constexpr std::uint32_t AES = 1u << 25, OSXSAVE = 1u << 27, AVX = 1u << 28;
constexpr std::uint32_t AVX2 = 1u << 5, AVX512F = 1u << 16, AVX512BW = 1u << 30;
constexpr std::uint32_t GFNI = 1u << 8, VAES = 1u << 9;
constexpr std::uint64_t XSSE = 1u << 1, XAVX = 1u << 2, XOPMASK = 1u << 5, XZMM_HI256 = 1u << 6,
                        XHI16_ZMM = 1u << 7;

constexpr cpuid_words every_feature{0x1B, AES | OSXSAVE | AVX, AVX2 | AVX512F | AVX512BW, GFNI | VAES,
                                    1 | XSSE | XAVX | XOPMASK | XZMM_HI256 | XHI16_ZMM};

struct without {
  std::uint32_t leaf1 = 0, leaf7_ebx = 0, leaf7_ecx = 0;
  std::uint64_t xcr0 = 0;
};

cpuid_words processor(without w, std::uint32_t max_leaf = every_feature.max_leaf) {
  cpuid_words c = every_feature;
  c.max_leaf = max_leaf;
  c.leaf1_ecx &= ~w.leaf1;
  c.leaf7_ebx &= ~w.leaf7_ebx;
  c.leaf7_ecx &= ~w.leaf7_ecx;
  c.xcr0 &= ~w.xcr0;
  return c;
}

// Whether the processor has what one name of a target(...) string lets the
// compiler use, with what GCC lets that name imply. A name not known here
// fails the test: a kernel compiled for something new must be described.
bool has(const cpu_features &f, const std::string &name, std::string &unknown) {
  if (name == "aes") return f.aes;
  if (name == "avx") return f.avx;
  if (name == "avx2") return f.avx && f.avx2;
  if (name == "vaes") return f.vaes;
  if (name == "gfni") return f.gfni;
  if (name == "avx512f") return f.avx && f.avx2 && f.avx512f;
  if (name == "avx512bw") return f.avx && f.avx2 && f.avx512f && f.avx512bw;
  unknown = name;
  return false;
}

// The names of the kernel's target that the processor lacks, by commas.
std::string missing(const cbc_kernel &k, const cpu_features &f) {
  std::string lacked, name;
  std::istringstream target(k.target);
  while (std::getline(target, name, ',')) {
    std::string unknown;
    if (!has(f, name, unknown)) lacked += (unknown.empty() ? "" : "unknown ") + name + ",";
  }
  return lacked;
}

TEST(KernelChoice, EachProcessorGetsAKernelWhoseTargetItHas) {
  struct processor_case {
    const char *what;
    cpuid_words words;
    const char *kernel;
  };
  const processor_case cases[] = {
      {"every feature", every_feature, "gfni-avx512"},
      {"XCR0 without SSE state", processor({.xcr0 = XSSE}), "portable"},
      {"XCR0 without AVX state", processor({.xcr0 = XAVX}), "portable"},
      {"XCR0 without the mask registers", processor({.xcr0 = XOPMASK}), "gfni-avx2"},
      {"XCR0 without the upper ZMM halves", processor({.xcr0 = XZMM_HI256}), "gfni-avx2"},
      {"XCR0 without ZMM16-31", processor({.xcr0 = XHI16_ZMM}), "gfni-avx2"},
      {"no AVX-512 F", processor({.leaf7_ebx = AVX512F}), "gfni-avx2"},
      {"no AVX-512 BW", processor({.leaf7_ebx = AVX512BW}), "gfni-avx2"},
      {"no AVX2", processor({.leaf7_ebx = AVX2}), "aesni-avx"},
      {"no GFNI", processor({.leaf7_ecx = GFNI}), "aesni-avx512"},
      {"no GFNI, no AVX-512 BW", processor({.leaf7_ebx = AVX512BW, .leaf7_ecx = GFNI}), "aesni-avx2"},
      {"no GFNI, no VAES", processor({.leaf7_ecx = GFNI | VAES}), "aesni-avx"},
      {"VAES without AES", processor({.leaf1 = AES, .leaf7_ecx = GFNI}), "portable"},
      {"VAES without AES, with GFNI", processor({.leaf1 = AES}), "gfni-avx512"},
      {"GFNI without AVX", processor({.leaf1 = AVX}), "portable"},
      {"AVX without OSXSAVE", processor({.leaf1 = OSXSAVE}), "portable"},
      {"maximum leaf 1", processor({}, 1), "aesni-avx"},
      {"maximum leaf 0", processor({}, 0), "portable"},
      {"nothing", processor({.leaf1 = ~0u, .leaf7_ebx = ~0u, .leaf7_ecx = ~0u, .xcr0 = ~0ull}), "portable"},
  };
  for (const processor_case &c : cases) {
    SCOPED_TRACE(c.what);
    const cpu_features f = features_of(c.words);
    EXPECT_STREQ(cbc_kernel_for(f).name, c.kernel);
    for (const cbc_kernel &k : cbc_decrypt_kernels()) {
      if (cbc_kernel_runs_on(k, f)) {
        EXPECT_EQ(missing(k, f), "") << k.name << " (target \"" << k.target << "\") is taken as runnable";
      }
    }
  }
}

// Each kernel runs on the least processor that has its target: it asks for
// nothing it is not compiled for.
TEST(KernelChoice, EachKernelRunsWhereItsTargetIs) {
  for (const cbc_kernel &k : cbc_decrypt_kernels()) {
    cpu_features least{true, true, true, true, true, true, true};
    ASSERT_EQ(missing(k, least), "") << k.name;
    // Each feature kept only where taking it away leaves a target name unmet.
    for (bool *b : {&least.aes, &least.avx, &least.avx2, &least.vaes, &least.gfni, &least.avx512f, &least.avx512bw}) {
      *b = false;
      if (!missing(k, least).empty()) *b = true;
    }
    EXPECT_TRUE(cbc_kernel_runs_on(k, least)) << k.name << " needs more than its target \"" << k.target << "\"";
  }
}

}  // namespace
