// Enciphered messages over a connection: one CBC chain per message, raw
// data blocks continuing it, plain mode before the handshake.
#pragma once

#include <cstdint>

#include "cipher/camellia.h"
#include "common/error.h"
#include "common/packet.h"
#include "common/socket_io.h"

struct crypto_record {
  char login[33];
  char password[33];
  key_table session_key;
  std::uint8_t challenge[16];
  std::uint8_t session_iv[16];
  std::uint8_t running_iv[16];
  std::uint8_t state;   // server end only
};

struct connection_context {
  plat_socket socket;
  crypto_record cip;
  packet_buffer s_pac;
  packet_buffer r_pac;
  char *model;          // points at model_text, or null
  char model_text[33];
};

// A null cip is plain mode. Every routine takes the record of the end it runs
// on. Sends use the end's send time-out word; any failed send writes 17.
//
// A message goes out in two steps that a caller may take apart (a worker
// that seals outside a lock and sends under it): seal_message completes the
// header (the end's magic, the complement, a filler of 0..32767) and, unless
// plain, enciphers the header and, for SEAL_WHOLE, both parts after it as one
// new chain. It returns the count of sealed bytes, 0 on failure (17).
// send_sealed then sends them.
//
// recv_packet_body: `cap` bounds the parts that the received header announces
// (padded len1 + padded len2, in 64 bits); larger parts are not read and fail
// like a failed receive (the end's recv_failure). Parts that no buffer can
// describe (beyond 32 bits) fail with 4 before anything is reserved. An end
// that reads replies always fails on an 'n': with its 4-byte code, or with 8
// (also when it has no parts at all).
enum seal_extent { SEAL_HEADER, SEAL_WHOLE };
std::uint64_t seal_message(const end_profile &end, crypto_record *cip, packet_buffer *pac, seal_extent extent,
                           error_code *err);
int send_sealed(const end_profile &end, plat_socket s, const packet_buffer *pac, std::uint64_t n, error_code *err);

int send_packet(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code *err);
int send_packet_header(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code *err);
int send_raw_blocks(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, std::uint32_t length,
                    error_code *err);
// The replies: 'o' with the parts the caller has placed; 'n' with the code
// err | cls | CODE_REMOTE, which stays in *err when it was sent.
int send_ok_reply(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code *err);
int send_ng_reply(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code cls,
                  error_code *err);
int recv_packet_header(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac,
                       std::int32_t timeout_ms, error_code *err);
int recv_packet_body(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac,
                     std::int32_t timeout_ms, std::uint64_t cap, error_code *err);
// The raw blocks' cipher alone, continuing the chain in cip->running_iv, for
// a handler that moves a block while another is (de)ciphered: such blocks go
// through the raw calls above with a null cip. n is a multiple of 16; 1 / 0.
int encipher_blocks(crypto_record *cip, std::uint8_t *data, std::uint64_t n);
int decipher_blocks(crypto_record *cip, std::uint8_t *data, std::uint64_t n);
int recv_raw_blocks(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, std::uint32_t length,
                    std::int32_t timeout_ms, error_code *err);
