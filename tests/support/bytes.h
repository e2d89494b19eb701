// Bytes for tests: from hex, from a random source, and a fixed pattern that
// a seed makes different.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> from_hex(const std::string &hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::vector<std::uint8_t> random_bytes(std::mt19937 &rng, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (auto &b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// The same n bytes for the same seed, in no short cycle.
inline std::vector<std::uint8_t> pattern_bytes(std::size_t n, unsigned seed = 1) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto &b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return out;
}
