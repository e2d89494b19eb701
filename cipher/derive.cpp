// Session and account keys from the key material and two strings.
#include "cipher/derive.h"

#include <cstring>

#include "cipher/cbc.h"

namespace {

// 32 characters of a key-material text and a zero byte; a short text is
// padded with zeros instead of being read past its end.
void copy_material(void *dst, const char *text) {
  auto *out = static_cast<char *>(dst);
  std::size_t i = 0;
  for (; i < 32 && text[i] != '\0'; ++i) out[i] = text[i];
  std::memset(out + i, 0, 33 - i);
}

}  // namespace

void xor_fold(std::uint8_t *dst, std::int32_t n, const char *s, std::int32_t limit) {
  if (dst == nullptr || n == 0) return;
  // Stop at the limit without reading past it.
  std::int32_t m = 0;
  while (m < limit && s[m] != '\0') ++m;
  const std::int32_t mask = n - 1;
  for (std::int32_t j = 0; j < m; ++j) dst[j & mask] ^= static_cast<std::uint8_t>(s[j]);
}

int mix_key_material(std::uint8_t *buf1, std::int32_t length, std::uint8_t *buf2) {
  key_table key;
  camellia_schedule_key(256, buf1, &key);
  std::uint8_t vecter[16] = {};
  cbc_encrypt(buf2, &key, vecter, length, buf1);
  return 1;
}

int derive_key(key_table *table, const key_material &material, const char *s1, std::int32_t limit1, const char *s2,
               std::int32_t limit2) {
  std::uint8_t rawkey[33];
  char plain[33];
  copy_material(rawkey, material.a);
  copy_material(plain, material.b);
  xor_fold(rawkey, 32, plain, 32);
  mix_key_material(rawkey, 32, reinterpret_cast<std::uint8_t *>(plain));
  xor_fold(rawkey, 16, s1, limit1);
  xor_fold(rawkey + 16, 16, s2, limit2);
  camellia_schedule_key(256, rawkey, table);
  return 1;
}
