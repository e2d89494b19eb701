// 'C', 'L' and 'M': the handshake, the login and the model step.
#include <cstring>

#include "cipher/cbc.h"
#include "common/keys.h"
#include "common/trace.h"
#include "platform/platform.h"
#include "server/handlers.h"

namespace {

int session_iv_from_challenge(crypto_record *cip) {
  derive_deployment_key(&cip->session_key, cip->login, static_cast<std::int32_t>(std::strlen(cip->login)),
                        cip->password, static_cast<std::int32_t>(std::strlen(cip->password)));
  std::memset(cip->running_iv, 0, sizeof cip->running_iv);
  return cbc_encrypt(cip->challenge, &cip->session_key, cip->running_iv, 16, cip->session_iv);
}

// A zero-filled, NUL-terminated copy of at most 32 received bytes.
void copy_text(char out[33], const std::uint8_t *part, std::uint32_t len) {
  std::memset(out, 0, 33);
  if (part != nullptr && len > 0) std::memcpy(out, part, len > 32 ? 32 : len);
}

}  // namespace

int server_session_keys(crypto_record *cip) { return session_iv_from_challenge(cip); }

int server_model_step(crypto_record *cip, const char *model) {
  const std::size_t n = std::strlen(model);
  for (std::size_t j = 0; j < n; ++j) cip->challenge[j % 16] ^= static_cast<std::uint8_t>(model[j]);
  return session_iv_from_challenge(cip);
}

int server_cmd_connect(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  const packet_header *req = header_of(&xp->r_pac);
  // A conforming client sends 'C' without parts; reading them would run the
  // chain of a session that does not exist yet.
  if (req->len1 != 0 || req->len2 != 0) {
    *err = E_PART_LENGTH;
    return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  }
  if (!plat_secure_random(cip->challenge, sizeof cip->challenge)) {
    *err = E_CIPHER;
    return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  }
  if (!packet_buffer_reserve(&xp->s_pac, 16, 16, err)) return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  packet_header *h = header_of(&xp->s_pac);
  h->len1 = 4;
  h->len2 = 16;
  std::memset(xp->s_pac.part1, 0, 16);
  std::memcpy(xp->s_pac.part2, cip->challenge, 16);
  if (!send_ok_reply(xp->socket, nullptr, &xp->s_pac, err)) return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  if (!session_iv_from_challenge(cip)) {
    *err = E_CIPHER;
    return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  }
  return HANDLER_ACCEPTED;
}

int server_cmd_login(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (!recv_packet_body(END_SERVER, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
    return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
  const packet_header *req = header_of(&xp->r_pac);
  bool match = req->len1 <= 32 && req->len2 <= 32;
  if (match) {
    char login[33];
    char password[33];
    copy_text(login, xp->r_pac.part1, req->len1);
    copy_text(password, xp->r_pac.part2, req->len2);
    match = std::strcmp(login, cip->login) == 0 && std::strcmp(password, cip->password) == 0;
    std::memset(password, 0, sizeof password);
  }
  if (match) {
    if (!server_send_empty_ok(xp, cip, err)) return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
    return HANDLER_ACCEPTED;
  }
  *err = E_REFUSED;
  if (!send_ng_reply(xp->socket, cip, &xp->s_pac, CLASS_LOGIN, err)) return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
  return HANDLER_SERVED;
}

int server_cmd_model(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (!recv_packet_body(END_SERVER, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
    return server_handler_fail(CLASS_MODEL, "MODEL", err);
  const packet_header *req = header_of(&xp->r_pac);
  bool match = xp->model != nullptr && req->len1 == std::strlen(xp->model);
  if (match) {
    char text[33];
    copy_text(text, xp->r_pac.part1, req->len1);
    match = std::strcmp(text, xp->model) == 0;
  }
  if (match) {
    // The 'o' still goes under the IV of before the step.
    if (!server_send_empty_ok(xp, cip, err)) return server_handler_fail(CLASS_MODEL, "MODEL", err);
    if (!server_model_step(cip, xp->model)) {
      *err = E_CIPHER;
      return server_handler_fail(CLASS_MODEL, "MODEL", err);
    }
    return HANDLER_ACCEPTED;
  }
  *err = E_REFUSED;
  if (!send_ng_reply(xp->socket, cip, &xp->s_pac, CLASS_MODEL, err)) return server_handler_fail(CLASS_MODEL, "MODEL", err);
  return HANDLER_SERVED;
}
