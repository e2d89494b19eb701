#include "device_text.h"

std::string printable(std::string_view device_text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(device_text.size());
  for (char c : device_text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}
