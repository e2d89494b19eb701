// Unique names for tests: ctest runs every case as a process of
// its own and in parallel, so pipes and folders must not meet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

inline std::string unique_name(const char *prefix) {
  std::uint8_t bytes[8] = {};
  plat_secure_random(bytes, sizeof bytes);
  std::string name = prefix;
  char hex[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}
