// CBC decryption, 64 blocks a step in AVX-512 registers, S-boxes by GFNI.
#include "cipher/cbc_kernels.h"

#if defined(KVT_X86_KERNELS)
#define KVT_TARGET "avx512f,avx512bw,gfni"
#define KVT_VEC __attribute__((always_inline, target(KVT_TARGET)))

#include "cipher/kernel_vec512.h"
#include "cipher/kernel_gfni_box.h"
#include "cipher/kernel_body.h"

KVT_DEFINE_CBC_KERNEL(cbc_decrypt_gfni_avx512, gfni_boxes<v512>)
#endif
