// The CBC decryption kernels and the choice among them. Each kernel deciphers
// whole steps of many blocks at once; cbc_decrypt leaves the rest of a call to
// the portable code, whose table loads depend on key and data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cipher/camellia.h"
#include "cipher/cpu_features.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KVT_X86_KERNELS 1
#endif

// Deciphers the first (blocks / step) * step blocks of in into out (the same
// buffer or one that does not overlap it) and carries the chaining value in
// iv; returns the number of blocks done.
using cbc_decrypt_fn = std::size_t (*)(const key_table *key, const std::uint8_t *in, std::uint8_t *out,
                                       std::size_t blocks, std::uint8_t iv[16]);

// S-box number box (1 to 4) of a kernel applied to 256 bytes, for the tests.
using cbc_sbox_fn = void (*)(int box, const std::uint8_t *in, std::uint8_t *out);

struct cbc_kernel {
  const char *name;
  cbc_decrypt_fn decrypt;  // null for the portable code
  cbc_sbox_fn sbox;        // null for the portable code
  const char *target;      // the target(...) its file is compiled with; "" for the portable code
  cpu_features needs;      // every instruction set that target lets the compiler use
  bool runs_here;          // the processor and the system support it
};

// Every kernel, fastest first; the portable code is last and always runs.
std::span<const cbc_kernel> cbc_decrypt_kernels();
// Whether a processor with these features runs the kernel.
bool cbc_kernel_runs_on(const cbc_kernel &kernel, const cpu_features &have);
// The first kernel of that list that a processor with these features runs.
const cbc_kernel &cbc_kernel_for(const cpu_features &have);
// cbc_kernel_for this processor, chosen once.
const cbc_kernel &cbc_chosen_kernel();
// cbc_decrypt with the given kernel, which must run here.
int cbc_decrypt_with(const cbc_kernel &kernel, const std::uint8_t *in, const key_table *key, std::uint8_t iv[16],
                     std::int32_t length, std::uint8_t *out);

#if defined(KVT_X86_KERNELS)
extern const char cbc_decrypt_gfni_avx512_target[], cbc_decrypt_gfni_avx2_target[], cbc_decrypt_aesni_avx512_target[],
    cbc_decrypt_aesni_avx2_target[], cbc_decrypt_aesni_avx_target[];
std::size_t cbc_decrypt_gfni_avx512(const key_table *, const std::uint8_t *, std::uint8_t *, std::size_t,
                                    std::uint8_t *);
void cbc_decrypt_gfni_avx512_sbox(int, const std::uint8_t *, std::uint8_t *);
std::size_t cbc_decrypt_gfni_avx2(const key_table *, const std::uint8_t *, std::uint8_t *, std::size_t, std::uint8_t *);
void cbc_decrypt_gfni_avx2_sbox(int, const std::uint8_t *, std::uint8_t *);
std::size_t cbc_decrypt_aesni_avx512(const key_table *, const std::uint8_t *, std::uint8_t *, std::size_t,
                                     std::uint8_t *);
void cbc_decrypt_aesni_avx512_sbox(int, const std::uint8_t *, std::uint8_t *);
std::size_t cbc_decrypt_aesni_avx2(const key_table *, const std::uint8_t *, std::uint8_t *, std::size_t,
                                   std::uint8_t *);
void cbc_decrypt_aesni_avx2_sbox(int, const std::uint8_t *, std::uint8_t *);
std::size_t cbc_decrypt_aesni_avx(const key_table *, const std::uint8_t *, std::uint8_t *, std::size_t, std::uint8_t *);
void cbc_decrypt_aesni_avx_sbox(int, const std::uint8_t *, std::uint8_t *);
#endif
