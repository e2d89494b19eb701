#include "support/test_client.h"

#include <cstring>

#include "cipher/cbc.h"
#include "common/keys.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t BLOCK = 8 * 1024 * 1024;

crypto_record *chain(test_client *c) { return c->enciphered ? &c->xp.cip : nullptr; }

int derive_iv(crypto_record *cip) {
  derive_deployment_key(&cip->session_key, cip->login, static_cast<std::int32_t>(std::strlen(cip->login)),
                        cip->password, static_cast<std::int32_t>(std::strlen(cip->password)));
  std::memset(cip->running_iv, 0, 16);
  return cbc_encrypt(cip->challenge, &cip->session_key, cip->running_iv, 16, cip->session_iv);
}

void copy_text(char out[33], const char *text) {
  std::memset(out, 0, 33);
  if (text != nullptr) std::strncpy(out, text, 32);
}

// The reply's body; 'n' bodies leave their code in err.
char finish_reply(test_client *c) {
  const std::uint8_t letter = header_of(&c->xp.r_pac)->letter;
  if (!recv_packet_body(END_CLIENT, c->xp.socket, chain(c), &c->xp.r_pac, c->timeout_ms, UINT64_MAX, &c->err))
    return letter == 'n' ? 'n' : 0;
  return static_cast<char>(letter);
}

}  // namespace

bool tc_connect(test_client *c, std::uint16_t port) {
  std::memset(&c->xp, 0, sizeof c->xp);
  c->enciphered = false;
  c->xp.socket = plat_tcp_socket();
  if (c->xp.socket == PLAT_INVALID_SOCKET) return false;
  if (!plat_connect(c->xp.socket, "127.0.0.1", port) || !plat_set_nonblocking(c->xp.socket)) {
    plat_closesocket(c->xp.socket);
    c->xp.socket = PLAT_INVALID_SOCKET;
    return false;
  }
  return packet_buffer_init(&c->xp.s_pac, &c->err) && packet_buffer_init(&c->xp.r_pac, &c->err);
}

void tc_close(test_client *c) {
  if (c->xp.socket != PLAT_INVALID_SOCKET) {
    plat_shutdown(c->xp.socket);
    plat_closesocket(c->xp.socket);
  }
  c->xp.socket = PLAT_INVALID_SOCKET;
  packet_buffer_free(&c->xp.s_pac);
  packet_buffer_free(&c->xp.r_pac);
  c->enciphered = false;
}

bool tc_handshake(test_client *c, const char *login, const char *password) {
  copy_text(c->xp.cip.login, login);
  copy_text(c->xp.cip.password, password);
  c->enciphered = false;
  if (tc_request(c, 'C', nullptr, 0, nullptr, 0) != 'o') return false;
  const packet_header *h = header_of(&c->xp.r_pac);
  if (h->len2 != 16 || c->xp.r_pac.part2 == nullptr) return false;
  std::memcpy(c->xp.cip.challenge, c->xp.r_pac.part2, 16);
  if (!derive_iv(&c->xp.cip)) return false;
  c->enciphered = true;
  return true;
}

char tc_login(test_client *c, const char *login, const char *password) {
  return tc_request(c, 'L', login, static_cast<std::uint32_t>(std::strlen(login)), password,
                    static_cast<std::uint32_t>(std::strlen(password)));
}

char tc_model(test_client *c, const char *model) {
  const auto n = static_cast<std::uint32_t>(std::strlen(model));
  const char r = tc_request(c, 'M', model, n, nullptr, 0);
  if (r == 'o') {
    for (std::uint32_t j = 0; j < n; ++j) c->xp.cip.challenge[j % 16] ^= static_cast<std::uint8_t>(model[j]);
    if (!derive_iv(&c->xp.cip)) return 0;
  }
  return r;
}

bool tc_open(test_client *c, std::uint16_t port, const char *login, const char *password, const char *model) {
  if (!tc_connect(c, port) || !tc_handshake(c, login, password) || tc_login(c, login, password) != 'o') return false;
  return model == nullptr || tc_model(c, model) == 'o';
}

bool tc_send_request(test_client *c, std::uint8_t letter, const void *p1, std::uint32_t len1, const void *p2,
                     std::uint32_t len2) {
  packet_buffer *s = &c->xp.s_pac;
  if (!packet_buffer_reserve(s, padded(len1), padded(len2), &c->err)) return false;
  packet_header *h = header_of(s);
  h->letter = letter;
  h->len1 = len1;
  h->len2 = len2;
  if (len1 > 0) {
    std::memset(s->part1, 0, padded(len1));
    if (p1 != nullptr) std::memcpy(s->part1, p1, len1);
  }
  if (len2 > 0) {
    std::memset(s->part2, 0, padded(len2));
    if (p2 != nullptr) std::memcpy(s->part2, p2, len2);
  }
  return send_packet(c->xp.socket, chain(c), s, &c->err) == 1;
}

char tc_request(test_client *c, std::uint8_t letter, const void *p1, std::uint32_t len1, const void *p2,
                std::uint32_t len2) {
  if (!tc_send_request(c, letter, p1, len1, p2, len2) || !tc_recv_header(c)) return 0;
  return finish_reply(c);
}

bool tc_send_header(test_client *c, std::uint8_t letter, std::uint32_t len1, std::uint32_t len2) {
  packet_buffer *s = &c->xp.s_pac;
  packet_header *h = header_of(s);
  h->letter = letter;
  h->len1 = len1;
  h->len2 = len2;
  return send_packet_header(END_CLIENT, c->xp.socket, chain(c), s, &c->err) == 1;
}

bool tc_send_raw(test_client *c, const void *data, std::uint32_t len) {
  packet_buffer *s = &c->xp.s_pac;
  if (!packet_buffer_reserve(s, padded(len), 0, &c->err)) return false;
  if (len > 0) {
    std::memset(s->part1, 0, padded(len));
    std::memcpy(s->part1, data, len);
  }
  return send_raw_blocks(END_CLIENT, c->xp.socket, chain(c), s, len, &c->err) == 1;
}

bool tc_recv_header(test_client *c) {
  return recv_packet_header(END_CLIENT, c->xp.socket, chain(c), &c->xp.r_pac, c->timeout_ms, &c->err) == 1;
}

bool tc_recv_raw(test_client *c, std::uint32_t len) {
  return recv_raw_blocks(END_CLIENT, c->xp.socket, chain(c), &c->xp.r_pac, len, c->timeout_ms, &c->err) == 1;
}

bool tc_send_bytes(test_client *c, const void *data, std::size_t len) {
  return socket_send_timed(END_CLIENT, c->xp.socket, data, len, c->timeout_ms, &c->err) == 1;
}

bool tc_recv_bytes(test_client *c, void *data, std::size_t len) {
  return socket_recv_timed(END_CLIENT, c->xp.socket, data, len, c->timeout_ms, &c->err) == 1;
}

char tc_put(test_client *c, const std::string &path, const std::vector<std::uint8_t> &data) {
  const auto size = static_cast<std::uint32_t>(data.size());
  if (!tc_send_header(c, 'P', static_cast<std::uint32_t>(path.size()), size)) return 0;
  if (!tc_send_raw(c, path.data(), static_cast<std::uint32_t>(path.size()))) return 0;
  for (std::uint32_t off = 0; off < size;) {
    const std::uint32_t n = size - off < BLOCK ? size - off : BLOCK;
    if (!tc_send_raw(c, data.data() + off, n)) return 0;
    off += n;
  }
  if (!tc_recv_header(c)) return 0;
  return finish_reply(c);
}

char tc_get(test_client *c, const std::string &path, std::vector<std::uint8_t> *out) {
  out->clear();
  if (!tc_send_request(c, 'G', path.data(), static_cast<std::uint32_t>(path.size()), nullptr, 0)) return 0;
  if (!tc_recv_header(c)) return 0;
  if (header_of(&c->xp.r_pac)->letter != 'o') return finish_reply(c);
  const std::uint32_t size = header_of(&c->xp.r_pac)->len1;
  out->reserve(size);
  for (std::uint32_t off = 0; off < size;) {
    const std::uint32_t n = size - off < BLOCK ? size - off : BLOCK;
    if (!tc_recv_raw(c, n)) return 0;
    out->insert(out->end(), c->xp.r_pac.part1, c->xp.r_pac.part1 + n);
    off += n;
  }
  return 'o';
}

bool tc_wait_closed(test_client *c, std::int32_t timeout_ms) {
  std::uint8_t sink[4096];
  for (;;) {
    const plat_wait_result w = plat_wait_readable(c->xp.socket, timeout_ms / 1000, (timeout_ms % 1000) * 1000L);
    if (w != PLAT_WAIT_READY) return false;
    if (plat_recv(c->xp.socket, sink, sizeof sink) <= 0) return true;
  }
}

bool tc_pending(test_client *c, std::int32_t timeout_ms) {
  return plat_wait_readable(c->xp.socket, timeout_ms / 1000, (timeout_ms % 1000) * 1000L) == PLAT_WAIT_READY;
}
