#!/usr/bin/env python3
"""Finds affine maps that turn inversion in the AES field into Camellia's s1.

s1(x) = L2 * inv(L1 * x + c1) + c2, with L1, L2 linear over GF(2) and inv the
inverse in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0 maps to 0): the field the
x86 AES and GFNI instructions invert in. Only s1's table and that field are
used. Prints the maps as C++ for cipher/sbox_affine.h (columns: entry i is the
image of bit i).

Method: s1 has differential uniformity 4 and, for every input difference d,
exactly one output difference is reached by 4 inputs. Those 4 inputs always
include the point x0 that the input map sends to 0, so x0 is the one point
common to all these sets, and c2 = s1(x0). What is left, T(y) = s1(x0 ^ y) ^ c2
= L2 * inv(L1 * y), is solved by guessing L1 on two basis vectors and
propagating through T and its inverse (known values of L1 give values of L2,
and back) until L1 is known on the whole space.
"""

import itertools
import re
import sys

POLY = 0x11B


def gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= POLY
        b >>= 1
    return r


INV = [0] * 256
for a in range(1, 256):
    for b in range(1, 256):
        if gmul(a, b) == 1:
            INV[a] = b
            break


def sbox1_from_header(path):
    text = open(path).read()
    body = text[text.index("sbox1[256] = {") :]
    body = body[: body.index("};")]
    vals = [int(v) for v in re.findall(r"\d+", body.split("{", 1)[1])]
    assert len(vals) == 256
    return vals


def find_x0(s):
    common = set(range(256))
    for d in range(1, 256):
        count = {}
        for x in range(256):
            count.setdefault(s[x] ^ s[x ^ d], []).append(x)
        fours = [xs for xs in count.values() if len(xs) == 4]
        assert len(fours) == 1, "s1 is not equivalent to an inversion"
        common &= set(fours[0])
    assert len(common) == 1
    return common.pop()


class PartialLinear:
    """A linear map known on a subspace, kept as a reduced basis."""

    def __init__(self):
        self.basis = {}  # pivot bit -> (x, f(x))

    def reduce(self, x, y):
        for bit in sorted(self.basis, reverse=True):
            if x >> bit & 1:
                bx, by = self.basis[bit]
                x ^= bx
                y ^= by
        return x, y

    def add(self, x, y):
        """False on a contradiction; True when consistent."""
        x, y = self.reduce(x, y)
        if x == 0:
            return y == 0
        self.basis[x.bit_length() - 1] = (x, y)
        return True

    def known(self, x):
        r, y = self.reduce(x, 0)
        return y if r == 0 else None

    def span(self):
        vecs = list(self.basis.values())
        for mask in range(1 << len(vecs)):
            x = y = 0
            for i, (bx, by) in enumerate(vecs):
                if mask >> i & 1:
                    x ^= bx
                    y ^= by
            yield x, y

    def full(self):
        return len(self.basis) == 8


def solve_linear(t):
    """L1, L2 with t(y) = L2 * inv(L1 * y), or None."""
    tinv = [0] * 256
    for y in range(256):
        tinv[t[y]] = y
    for g in range(2, 256):
        a = PartialLinear()  # y -> L1 y
        b = PartialLinear()  # w -> L2^-1 w
        ok = a.add(1, 1) and a.add(2, g)
        while ok and not a.full():
            grew = False
            for y, u in list(a.span()):
                w, v = t[y], INV[u]
                if b.known(w) is None:
                    grew = True
                if not b.add(w, v):
                    ok = False
                    break
            if not ok:
                break
            for w, v in list(b.span()):
                y, u = tinv[w], INV[v]
                if a.known(y) is None:
                    grew = True
                if not a.add(y, u):
                    ok = False
                    break
            if ok and not grew:
                break
        if not ok or not a.full():
            continue
        l1 = [a.known(1 << i) for i in range(8)]
        l2inv = PartialLinear()
        for y in range(256):
            if not l2inv.add(t[y], INV[apply(l1, y)]):
                break
        else:
            if l2inv.full():
                l2 = invert([l2inv.known(1 << i) for i in range(8)])
                if all(t[y] == apply(l2, INV[apply(l1, y)]) for y in range(256)):
                    return l1, l2
    return None


def apply(cols, x):
    r = 0
    for i in range(8):
        if x >> i & 1:
            r ^= cols[i]
    return r


def invert(cols):
    p = PartialLinear()
    for i in range(8):
        p.add(cols[i], 1 << i)
    return [p.known(1 << i) for i in range(8)]


def main():
    header = sys.argv[1] if len(sys.argv) > 1 else "cipher/camellia_rounds.h"
    s = sbox1_from_header(header)
    x0 = find_x0(s)
    c2 = s[x0]
    t = [s[x0 ^ y] ^ c2 for y in range(256)]
    found = solve_linear(t)
    assert found, "no linear equivalence"
    l1, l2 = found
    c1 = apply(l1, x0)
    for x in range(256):
        assert s[x] == apply(l2, INV[apply(l1, x) ^ c1]) ^ c2
    fmt = lambda cols: ", ".join("0x%02X" % c for c in cols)
    print("inline constexpr bit_matrix s1_in{{%s}};" % fmt(l1))
    print("inline constexpr std::uint8_t s1_in_constant = 0x%02X;" % c1)
    print("inline constexpr bit_matrix s1_out{{%s}};" % fmt(l2))
    print("inline constexpr std::uint8_t s1_out_constant = 0x%02X;" % c2)


if __name__ == "__main__":
    main()
