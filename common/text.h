// Texts in fixed-size fields: a copy into a zero-filled field and a join of
// pieces, both refusing what would not fit instead of cutting it short.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>

// The `len` bytes at `src` into the `size`-byte field `dst`, NUL-terminated
// and zero-filled to its end. A text of `size` bytes or more leaves the field
// all zero and gives false.
bool text_field(char *dst, std::size_t size, const void *src, std::size_t len);

// A NUL-terminated text (null: the empty text) into a whole array.
template <std::size_t N>
bool text_field(char (&dst)[N], const char *src) {
  return text_field(dst, N, src, src == nullptr ? 0 : strnlen(src, N));
}

// The pieces one after another into `out` (`size` bytes), NUL-terminated.
// When the whole and its terminator do not fit, false and `out` untouched.
// The first piece may be the text already in `out`.
bool text_join(char *out, std::size_t size, std::initializer_list<std::string_view> pieces);
