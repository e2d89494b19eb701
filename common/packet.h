// Message format: a 16-byte header and two zero-padded parts, and the
// growable buffer that holds one message.
#pragma once

#include <cstdint>

#include "common/error.h"

inline constexpr std::uint16_t MAGIC_TO_SERVER = 0x55AA;
inline constexpr std::uint16_t MAGIC_TO_CLIENT = 0xAA55;
inline constexpr std::uint32_t HEADER_SIZE = 16;
// A file's data in 'G' and 'P' goes in blocks of this size, each padded to
// whole cipher blocks and continuing the chain of the header.
inline constexpr std::uint32_t FILE_BLOCK = 8 * 1024 * 1024;

// Little-endian on the wire; only little-endian hosts are supported.
struct packet_header {
  std::uint16_t magic;
  std::uint8_t letter;
  std::uint8_t complement;
  std::uint32_t len1;
  std::uint32_t len2;
  std::uint32_t filler;
};
static_assert(sizeof(packet_header) == 16);

struct packet_buffer {
  std::uint32_t capacity;
  std::uint8_t *buffer;
  std::uint8_t *part1;
  std::uint8_t *part2;
};

inline packet_header *header_of(packet_buffer *pac) { return reinterpret_cast<packet_header *>(pac->buffer); }

// n rounded up to a multiple of 16, in 64 bits so that no length wraps.
inline constexpr std::uint64_t padded(std::uint64_t n) { return (n + 15) & ~std::uint64_t{15}; }

int packet_buffer_init(packet_buffer *pac, error_code *err);
// p1, p2: padded sizes. A need that cannot be held fails with 4, untouched.
int packet_buffer_reserve(packet_buffer *pac, std::uint64_t p1, std::uint64_t p2, error_code *err);
void packet_buffer_free(packet_buffer *pac);
int check_reply_header(const packet_buffer *pac, error_code *err);
int check_request_header(const packet_buffer *pac, error_code *err);
