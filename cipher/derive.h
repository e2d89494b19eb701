// Derivation of a 256-bit key from two key-material texts and two strings.
#pragma once

#include <cstdint>

#include "cipher/camellia.h"

// The two key-material texts that enter every derivation: 32 characters
// each; no more than 32 are read, and a shorter text counts as if padded
// with zero bytes.
struct key_material {
  const char *a;
  const char *b;
};

// Always 1. Each string takes part up to its terminator or its limit.
int derive_key(key_table *table, const key_material &material, const char *s1, std::int32_t limit1, const char *s2,
               std::int32_t limit2);
int mix_key_material(std::uint8_t *buf1, std::int32_t length, std::uint8_t *buf2);
void xor_fold(std::uint8_t *dst, std::int32_t n, const char *s, std::int32_t limit);
