// Camellia's S-boxes as affine maps around inversion in the AES field
// (x^8 + x^4 + x^3 + x + 1), in the forms the x86 GFNI and AES instructions
// take. s1(x) = out(inv(in(x))); cipher/sbox_affine.py found the two maps from
// s1's table. s2 and s3 rotate s1's output, s4 rotates its input: those
// rotations fold into the maps, so every box costs the same.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace camellia_affine {

// A linear map on bytes over GF(2): col[i] is the image of bit i.
struct bit_matrix {
  std::uint8_t col[8];
};

// x -> m * x ^ c
struct affine_map {
  bit_matrix m;
  std::uint8_t c;
};

inline constexpr bit_matrix s1_in{{0x01, 0x19, 0xB1, 0xAB, 0xA7, 0x93, 0x61, 0xD9}};
inline constexpr std::uint8_t s1_in_constant = 0x08;
inline constexpr bit_matrix s1_out{{0xF1, 0xBB, 0x8E, 0x09, 0xFA, 0xD7, 0x21, 0xE1}};
inline constexpr std::uint8_t s1_out_constant = 0x6E;

constexpr std::uint8_t apply(const bit_matrix &m, unsigned x) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i)
    if ((x >> i) & 1u) r ^= m.col[i];
  return static_cast<std::uint8_t>(r);
}

constexpr std::uint8_t apply(const affine_map &a, unsigned x) { return static_cast<std::uint8_t>(apply(a.m, x) ^ a.c); }

// a after b
constexpr bit_matrix compose(const bit_matrix &a, const bit_matrix &b) {
  bit_matrix r{};
  for (int i = 0; i < 8; ++i) r.col[i] = apply(a, b.col[i]);
  return r;
}

constexpr bit_matrix rotate_left(int n) {
  bit_matrix r{};
  for (int i = 0; i < 8; ++i) r.col[i] = static_cast<std::uint8_t>(1u << ((i + n) & 7));
  return r;
}

// Gaussian elimination on the columns; the maps used here are all invertible.
constexpr bit_matrix inverse(const bit_matrix &m) {
  std::uint8_t a[8]{}, b[8]{};
  for (int i = 0; i < 8; ++i) {
    a[i] = m.col[i];
    b[i] = static_cast<std::uint8_t>(1u << i);
  }
  for (int bit = 0; bit < 8; ++bit) {
    int p = bit;
    while (p < 8 && !((a[p] >> bit) & 1u)) ++p;
    if (p == 8) return bit_matrix{};
    std::swap(a[p], a[bit]);
    std::swap(b[p], b[bit]);
    for (int i = 0; i < 8; ++i)
      if (i != bit && ((a[i] >> bit) & 1u)) {
        a[i] ^= a[bit];
        b[i] ^= b[bit];
      }
  }
  // Now column i of m maps b[i] to bit i, so b[i] is the image of bit i under the inverse.
  bit_matrix r{};
  for (int i = 0; i < 8; ++i) r.col[i] = b[i];
  return r;
}

// The maps around the inversion for box 1 to 4.
constexpr affine_map box_in(int box) {
  if (box == 4) return {compose(s1_in, rotate_left(1)), s1_in_constant};
  return {s1_in, s1_in_constant};
}

constexpr affine_map box_out(int box) {
  const int n = box == 2 ? 1 : box == 3 ? 7 : 0;
  const bit_matrix r = rotate_left(n);
  return {compose(r, s1_out), apply(r, s1_out_constant)};
}

// GF2P8AFFINEQB's matrix operand: bit i of a result is the parity of the
// source byte ANDed with byte 7 - i of the quadword, so that byte is row i.
constexpr std::uint64_t gfni_matrix(const bit_matrix &m) {
  std::uint64_t q = 0;
  for (int row = 0; row < 8; ++row) {
    unsigned bits = 0;
    for (int j = 0; j < 8; ++j)
      if ((m.col[j] >> row) & 1u) bits |= 1u << j;
    q |= std::uint64_t{bits} << (8 * (7 - row));
  }
  return q;
}

// AES's SubBytes is inv followed by x ^ rotl1 ^ rotl2 ^ rotl3 ^ rotl4 ^ 0x63.
constexpr bit_matrix aes_linear() {
  bit_matrix m{};
  for (int i = 0; i < 8; ++i) {
    unsigned v = 0;
    for (int n = 0; n < 5; ++n) v |= 1u << ((i + n) & 7);
    m.col[i] = static_cast<std::uint8_t>(v);
  }
  return m;
}
inline constexpr std::uint8_t aes_constant = 0x63;

// The output map of a box as applied to what AESENCLAST (zero key) yields:
// out(aes^-1(w ^ 0x63)).
constexpr affine_map box_out_after_aes(int box) {
  const affine_map o = box_out(box);
  const bit_matrix m = compose(o.m, inverse(aes_linear()));
  return {m, static_cast<std::uint8_t>(apply(m, aes_constant) ^ o.c)};
}

// An affine map as two 16-entry tables for a byte shuffle:
// a(x) = lo[x & 15] ^ hi[x >> 4].
struct nibble_tables {
  std::array<std::uint8_t, 16> lo, hi;
};

constexpr nibble_tables nibbles(const affine_map &a) {
  nibble_tables t{};
  for (unsigned n = 0; n < 16; ++n) {
    t.lo[n] = apply(a, n);
    t.hi[n] = apply(a.m, n << 4);
  }
  return t;
}

// AES state byte r + 4c is row r, column c; ShiftRows moves row r left by r
// columns: out[r + 4c] = in[r + 4((c + r) % 4)]. This shuffle index undoes it
// in advance, so that AESENCLAST leaves every byte where it was.
constexpr std::array<std::uint8_t, 16> inverse_shift_rows() {
  std::array<std::uint8_t, 16> idx{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      idx[static_cast<std::size_t>(r + 4 * ((c + r) % 4))] = static_cast<std::uint8_t>(r + 4 * c);
  return idx;
}

}  // namespace camellia_affine
