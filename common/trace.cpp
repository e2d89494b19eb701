#include "common/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_control(unsigned char ch) { return ch < 0x20 || ch == 0x7F; }

// A format that ends in "\r\n" brings its own line end, the last two bytes of
// the formatted text; every other control byte came from a value.
std::size_t own_line_end(const char *format, std::size_t len) {
  const std::size_t f = std::strlen(format);
  return f >= 2 && len >= 2 && format[f - 2] == '\r' && format[f - 1] == '\n' ? 2 : 0;
}

// The formatted text with the control bytes of its values as "\xNN", so that
// a name from a peer can never start a line of its own, then "\r\n".
void write_escaped(const char *text, std::size_t len, std::size_t own_end) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::size_t body = len - own_end;
  std::size_t controls = 0;
  for (std::size_t i = 0; i < body; ++i)
    if (is_control(static_cast<unsigned char>(text[i]))) ++controls;
  const std::size_t out_len = len + 3 * controls + 2;
  char small[640];
  char *out = out_len <= sizeof small ? small : static_cast<char *>(std::malloc(out_len));
  if (out == nullptr) return;
  char *at = out;
  for (std::size_t i = 0; i < body; ++i) {
    const auto ch = static_cast<unsigned char>(text[i]);
    if (is_control(ch)) {
      *at++ = '\\';
      *at++ = 'x';
      *at++ = hex[ch >> 4];
      *at++ = hex[ch & 0x0F];
    } else {
      *at++ = static_cast<char>(ch);
    }
  }
  std::memcpy(at, text + body, own_end);
  std::memcpy(at + own_end, "\r\n", 2);
  // The line and its "\r\n" go out in one write, so that lines of concurrent
  // threads never interleave.
  std::fwrite(out, 1, out_len, stdout);
  if (out != small) std::free(out);
}

KVT_PRINTF(1, 0) void trace_line(const char *format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  const auto len = static_cast<std::size_t>(n);
  char *text = small;
  if (len >= sizeof small) {
    text = static_cast<char *>(std::malloc(len + 1));
    if (text == nullptr) {
      va_end(again);
      return;
    }
    std::vsnprintf(text, len + 1, format, again);
  }
  va_end(again);
  write_escaped(text, len, own_line_end(format, len));
  if (text != small) std::free(text);
}

}  // namespace

void client_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  trace_line(format, args);
  va_end(args);
}

void server_log(const char *format, ...) {
  va_list args;
  va_start(args, format);
  trace_line(format, args);
  va_end(args);
}
