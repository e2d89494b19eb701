#include "common/text.h"

#include <cstring>

bool text_field(char *dst, std::size_t size, const void *src, std::size_t len) {
  std::memset(dst, 0, size);
  if (len >= size) return false;
  if (len > 0) std::memcpy(dst, src, len);
  return true;
}

bool text_join(char *out, std::size_t size, std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  if (total >= size) return false;
  std::size_t at = 0;
  for (std::string_view p : pieces) {
    // memmove: the first piece may already lie at the start of out.
    if (!p.empty()) std::memmove(out + at, p.data(), p.size());
    at += p.size();
  }
  out[at] = '\0';
  return true;
}
