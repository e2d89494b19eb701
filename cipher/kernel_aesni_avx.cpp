// CBC decryption, 16 blocks a step in 128-bit registers, S-boxes by the AES instruction.
#include "cipher/cbc_kernels.h"

#if defined(KVT_X86_KERNELS)
#define KVT_TARGET "avx,aes"
#define KVT_VEC __attribute__((always_inline, target(KVT_TARGET)))

#include "cipher/kernel_vec128.h"
#include "cipher/kernel_aes_box.h"
#include "cipher/kernel_body.h"

KVT_DEFINE_CBC_KERNEL(cbc_decrypt_aesni_avx, aes_boxes<v128>)
#endif
