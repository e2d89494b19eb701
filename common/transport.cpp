#include "common/transport.h"

#include <cstdlib>
#include <cstring>

#include "cipher/cbc.h"
#include "common/le.h"

namespace {

// The cipher takes 32-bit lengths: longer areas go in whole-block pieces,
// which give the same chain as one call.
constexpr std::uint64_t cipher_piece = std::uint64_t{1} << 30;

bool encipher(crypto_record *cip, std::uint8_t *data, std::uint64_t n) {
  for (std::uint64_t done = 0; done < n;) {
    const std::uint64_t len = n - done < cipher_piece ? n - done : cipher_piece;
    if (cbc_encrypt(data + done, &cip->session_key, cip->running_iv, static_cast<std::int32_t>(len), data + done) != 1)
      return false;
    done += len;
  }
  return true;
}

bool decipher(crypto_record *cip, std::uint8_t *data, std::uint64_t n) {
  for (std::uint64_t done = 0; done < n;) {
    const std::uint64_t len = n - done < cipher_piece ? n - done : cipher_piece;
    if (cbc_decrypt(data + done, &cip->session_key, cip->running_iv, static_cast<std::int32_t>(len), data + done) != 1)
      return false;
    done += len;
  }
  return true;
}

std::uint64_t parts_size(packet_buffer *pac) {
  const packet_header *h = header_of(pac);
  return padded(h->len1) + padded(h->len2);
}

}  // namespace

std::uint64_t seal_message(const end_profile &end, crypto_record *cip, packet_buffer *pac, seal_extent extent,
                           error_code *err) {
  if (pac->buffer == nullptr) {
    *err = E_SEND;
    return 0;
  }
  packet_header *h = header_of(pac);
  h->magic = end.magic;
  h->complement = static_cast<std::uint8_t>(h->letter ^ 0xFF);
  h->filler = static_cast<std::uint32_t>(std::rand() & 0x7FFF);
  const std::uint64_t n = HEADER_SIZE + (extent == SEAL_WHOLE ? parts_size(pac) : 0);
  // A buffer that does not hold the message counts as a failed send.
  if (n > pac->capacity) {
    *err = E_SEND;
    return 0;
  }
  if (cip != nullptr) {
    std::memcpy(cip->running_iv, cip->session_iv, sizeof cip->running_iv);
    if (!encipher(cip, pac->buffer, n)) {
      *err = E_SEND;
      return 0;
    }
  }
  return n;
}

int send_sealed(const end_profile &end, plat_socket s, const packet_buffer *pac, std::uint64_t n, error_code *err) {
  error_code ignored = 0;
  if (n == 0 || pac->buffer == nullptr || n > pac->capacity ||
      socket_send_timed(end, s, pac->buffer, static_cast<std::size_t>(n), end.send_timeout->load(), &ignored) != 1) {
    *err = E_SEND;
    return 0;
  }
  return 1;
}

int send_packet(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code *err) {
  const std::uint64_t n = seal_message(end, cip, pac, SEAL_WHOLE, err);
  return n != 0 && send_sealed(end, s, pac, n, err);
}

int send_packet_header(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code *err) {
  const std::uint64_t n = seal_message(end, cip, pac, SEAL_HEADER, err);
  return n != 0 && send_sealed(end, s, pac, n, err);
}

int encipher_blocks(crypto_record *cip, std::uint8_t *data, std::uint64_t n) { return encipher(cip, data, n) ? 1 : 0; }

int decipher_blocks(crypto_record *cip, std::uint8_t *data, std::uint64_t n) { return decipher(cip, data, n) ? 1 : 0; }

int send_ok_reply(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code *err) {
  if (pac->buffer == nullptr) {
    *err = E_SEND;
    return 0;
  }
  header_of(pac)->letter = 'o';
  return send_packet(end, s, cip, pac, err);
}

int send_ng_reply(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, error_code cls,
                  error_code *err) {
  if (packet_buffer_reserve(pac, 16, 0, err) != 1) return 0;
  packet_header *h = header_of(pac);
  h->len1 = 4;
  h->len2 = 0;
  h->letter = 'n';
  // The handler's reason stays in the low half, under the class and the
  // mark of a code carried in a reply.
  *err = remote_code(cls, *err);
  store_le32(pac->part1, *err);
  return send_packet(end, s, cip, pac, err);
}

int send_raw_blocks(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, std::uint32_t length,
                    error_code *err) {
  const std::uint64_t m = padded(length);
  if (m == 0) return 1;
  if (pac->buffer == nullptr || HEADER_SIZE + m > pac->capacity) {
    *err = E_SEND;
    return 0;
  }
  std::uint8_t *blocks = pac->buffer + HEADER_SIZE;
  // The blocks continue the chain of the header that went before them.
  if (cip != nullptr && !encipher(cip, blocks, m)) {
    *err = E_SEND;
    return 0;
  }
  error_code ignored = 0;
  if (socket_send_timed(end, s, blocks, static_cast<std::size_t>(m), end.send_timeout->load(), &ignored) != 1) {
    *err = E_SEND;
    return 0;
  }
  return 1;
}

int recv_packet_header(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac,
                       std::int32_t timeout_ms, error_code *err) {
  if (pac->buffer == nullptr) {
    *err = E_NO_MEMORY;
    return 0;
  }
  if (socket_recv_timed(end, s, pac->buffer, HEADER_SIZE, timeout_ms, err) != 1) return 0;
  if (cip != nullptr) {
    std::memcpy(cip->running_iv, cip->session_iv, sizeof cip->running_iv);
    if (!decipher(cip, pac->buffer, HEADER_SIZE)) {
      *err = E_DECIPHER;
      return 0;
    }
  }
  if ((end.reads_replies ? check_reply_header(pac, err) : check_request_header(pac, err)) != 1) return 0;
  if (end.trace_received != nullptr) end.trace_received(static_cast<char>(header_of(pac)->letter));
  return 1;
}

int recv_packet_body(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac,
                     std::int32_t timeout_ms, std::uint64_t cap, error_code *err) {
  const packet_header *h = header_of(pac);
  const std::uint64_t p1 = padded(h->len1);
  const std::uint64_t p2 = padded(h->len2);
  if (p1 == 0 && p2 == 0) {
    // An 'n' without its code is still a refusal, never a success.
    if (end.reads_replies && h->letter == 'n') {
      *err = E_REFUSED;
      return 0;
    }
    return 1;
  }
  // Parts beyond what the caller can expect end the exchange unread, like a
  // failed receive.
  if (p1 + p2 > cap) {
    *err = end.recv_failure;
    return 0;
  }
  if (packet_buffer_reserve(pac, p1, p2, err) != 1) return 0;
  h = header_of(pac);  // the buffer may have moved
  std::uint8_t *body = pac->buffer + HEADER_SIZE;
  if (socket_recv_timed(end, s, body, static_cast<std::size_t>(p1 + p2), timeout_ms, err) != 1) return 0;
  if (cip != nullptr && !decipher(cip, body, p1 + p2)) {
    *err = E_DECIPHER;
    return 0;
  }
  if (end.reads_replies && h->letter == 'n') {
    // The peer's complete code, with its class and the reply mark.
    *err = h->len1 == 4 ? load_le32(pac->part1) : E_REFUSED;
    return 0;
  }
  return 1;
}

int recv_raw_blocks(const end_profile &end, plat_socket s, crypto_record *cip, packet_buffer *pac, std::uint32_t length,
                    std::int32_t timeout_ms, error_code *err) {
  const std::uint64_t m = padded(length);
  if (packet_buffer_reserve(pac, m, 0, err) != 1) return 0;
  if (m == 0) return 1;
  if (socket_recv_timed(end, s, pac->part1, static_cast<std::size_t>(m), timeout_ms, err) != 1) return 0;
  // The blocks continue the chain of the header that went before them.
  if (cip != nullptr && !decipher(cip, pac->part1, m)) {
    *err = E_DECIPHER;
    return 0;
  }
  return 1;
}
