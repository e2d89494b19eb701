#include "support/fake_device.h"

#include <cstring>

#include "cipher/cbc.h"
#include "common/keys.h"

namespace {

bool recv_request(connection_context *xp, crypto_record *cip, std::int32_t timeout_ms) {
  error_code e = 0;
  return recv_packet_header(END_SERVER, xp->socket, cip, &xp->r_pac, timeout_ms, &e) &&
         recv_packet_body(END_SERVER, xp->socket, cip, &xp->r_pac, timeout_ms, 1 << 16, &e);
}

bool reply(connection_context *xp, crypto_record *cip, const std::uint8_t *challenge) {
  error_code e = 0;
  const std::uint32_t len1 = challenge != nullptr ? 4 : 0;
  const std::uint32_t len2 = challenge != nullptr ? 16 : 0;
  if (!packet_buffer_reserve(&xp->s_pac, padded(len1), padded(len2), &e)) return false;
  header_of(&xp->s_pac)->len1 = len1;
  header_of(&xp->s_pac)->len2 = len2;
  if (challenge != nullptr) {
    std::memset(xp->s_pac.part1, 0, 16);
    std::memcpy(xp->s_pac.part2, challenge, 16);
  }
  return send_ok_reply(xp->socket, cip, &xp->s_pac, &e) == 1;
}

}  // namespace

bool fake_device_handshake(connection_context *xp, const std::uint8_t challenge[16], std::int32_t timeout_ms) {
  crypto_record *cip = &xp->cip;
  if (!recv_request(xp, nullptr, timeout_ms) || header_of(&xp->r_pac)->letter != 'C') return false;
  std::memcpy(cip->challenge, challenge, 16);
  if (!reply(xp, nullptr, cip->challenge)) return false;
  derive_deployment_key(&cip->session_key, cip->login, static_cast<std::int32_t>(std::strlen(cip->login)),
                        cip->password, static_cast<std::int32_t>(std::strlen(cip->password)));
  std::uint8_t block[16];
  std::memcpy(block, cip->challenge, 16);
  std::memset(cip->running_iv, 0, 16);
  cbc_encrypt(block, &cip->session_key, cip->running_iv, 16, cip->session_iv);
  if (!recv_request(xp, cip, timeout_ms) || header_of(&xp->r_pac)->letter != 'L') return false;
  return reply(xp, cip, nullptr);
}
