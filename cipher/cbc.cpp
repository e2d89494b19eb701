// CBC mode over whole blocks with Camellia-256.

#include "cipher/cbc.h"

#include "cipher/camellia_rounds.h"
#include "cipher/cbc_kernels.h"

using namespace camellia_detail;

namespace {

KVT_CAMELLIA_INLINE words load_block(const std::uint8_t *p) {
  return {load_be(p), load_be(p + 4), load_be(p + 8), load_be(p + 12)};
}

KVT_CAMELLIA_INLINE void store_block(std::uint8_t *p, const words &w) {
  store_be(p, w.x0);
  store_be(p + 4, w.x1);
  store_be(p + 8, w.x2);
  store_be(p + 12, w.x3);
}

// The result of the rounds has its halves swapped.
KVT_CAMELLIA_INLINE words swapped(const words &w) { return {w.x2, w.x3, w.x0, w.x1}; }

KVT_CAMELLIA_INLINE words operator^(const words &a, const words &b) {
  return {a.x0 ^ b.x0, a.x1 ^ b.x1, a.x2 ^ b.x2, a.x3 ^ b.x3};
}

// Blocks deciphered side by side.
constexpr int lanes = 2;

}  // namespace

int cbc_encrypt(std::uint8_t *in, const key_table *key, std::uint8_t iv[16], std::int32_t length, std::uint8_t *out) {
  // A negative length is refused too: it is a multiple of 16 but names no bytes.
  if (in == nullptr || out == nullptr || (length & 15) != 0 || length < 0) return 0;
  if (length == 0) return 1;
  // A copy on the stack is reached through the stack pointer, which leaves
  // one more register for the rounds.
  const key_table local = *key;
  // The chaining value stays in registers; each output block is the next one.
  words chain = load_block(iv);
  for (std::int32_t left = length; left != 0; left -= 16, in += 16, out += 16) {
    words b[1] = {load_block(in) ^ chain};
    // Callers see the input left XORed with its chaining value.
    store_block(in, b[0]);
    encrypt24(local.w, b);
    chain = swapped(b[0]);
    store_block(out, chain);
  }
  store_block(iv, chain);
  return 1;
}

int cbc_decrypt(const std::uint8_t *in, const key_table *key, std::uint8_t iv[16], std::int32_t length,
                std::uint8_t *out) {
  return cbc_decrypt_with(cbc_chosen_kernel(), in, key, iv, length, out);
}

int cbc_decrypt_with(const cbc_kernel &kernel, const std::uint8_t *in, const key_table *key, std::uint8_t iv[16],
                     std::int32_t length, std::uint8_t *out) {
  if (in == nullptr || out == nullptr || (length & 15) != 0 || length < 0) return 0;
  if (length == 0) return 1;
  std::int32_t left = length;
  if (kernel.decrypt != nullptr) {
    const std::size_t done = kernel.decrypt(key, in, out, static_cast<std::size_t>(length) / 16, iv);
    left -= static_cast<std::int32_t>(16 * done);
    in += 16 * done;
    out += 16 * done;
    if (left == 0) return 1;
  }
  // The rest, fewer blocks than a kernel's step, or all of it without a kernel.
  const key_table local = *key;
  words prev = load_block(iv);
  // Every cipher block is read before the output (maybe the same bytes) is written.
  for (; left >= 16 * lanes; left -= 16 * lanes, in += 16 * lanes, out += 16 * lanes) {
    words c[lanes], b[lanes];
    for (int j = 0; j < lanes; ++j) b[j] = c[j] = load_block(in + 16 * j);
    decrypt24(local.w, b);
    store_block(out, swapped(b[0]) ^ prev);
    for (int j = 1; j < lanes; ++j) store_block(out + 16 * j, swapped(b[j]) ^ c[j - 1]);
    prev = c[lanes - 1];
  }
  for (; left != 0; left -= 16, in += 16, out += 16) {
    const words c = load_block(in);
    words b[1] = {c};
    decrypt24(local.w, b);
    store_block(out, swapped(b[0]) ^ prev);
    prev = c;
  }
  store_block(iv, prev);
  return 1;
}
