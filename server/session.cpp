// 'C', 'L' and 'M': the handshake, the login and the model step.
#include <cstring>

#include "common/handshake.h"
#include "common/text.h"
#include "common/trace.h"
#include "platform/platform.h"
#include "server/handlers.h"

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
  if (!send_ok_reply(server_end_profile, xp->socket, nullptr, &xp->s_pac, err)) return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  if (!session_keys_from_challenge(cip)) {
    *err = E_CIPHER;
    return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
  }
  return HANDLER_ACCEPTED;
}

int server_cmd_login(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (!recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
    return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
  const packet_header *req = header_of(&xp->r_pac);
  bool match = req->len1 <= 32 && req->len2 <= 32;
  if (match) {
    char login[33];
    char password[33];
    text_field(login, sizeof login, xp->r_pac.part1, req->len1);
    text_field(password, sizeof password, xp->r_pac.part2, req->len2);
    match = std::strcmp(login, cip->login) == 0 && std::strcmp(password, cip->password) == 0;
    std::memset(password, 0, sizeof password);
  }
  if (match) {
    if (!server_send_empty_ok(xp, cip, err)) return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
    return HANDLER_ACCEPTED;
  }
  *err = E_REFUSED;
  if (!send_ng_reply(server_end_profile, xp->socket, cip, &xp->s_pac, CLASS_LOGIN, err)) return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
  return HANDLER_SERVED;
}

int server_cmd_model(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (!recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
    return server_handler_fail(CLASS_MODEL, "MODEL", err);
  const packet_header *req = header_of(&xp->r_pac);
  bool match = xp->model != nullptr && req->len1 == std::strlen(xp->model);
  if (match) {
    char text[33];
    text_field(text, sizeof text, xp->r_pac.part1, req->len1);
    match = std::strcmp(text, xp->model) == 0;
  }
  if (match) {
    // The 'o' still goes under the IV of before the step.
    if (!server_send_empty_ok(xp, cip, err)) return server_handler_fail(CLASS_MODEL, "MODEL", err);
    if (!session_model_step(cip, xp->model)) {
      *err = E_CIPHER;
      return server_handler_fail(CLASS_MODEL, "MODEL", err);
    }
    return HANDLER_ACCEPTED;
  }
  *err = E_REFUSED;
  if (!send_ng_reply(server_end_profile, xp->socket, cip, &xp->s_pac, CLASS_MODEL, err)) return server_handler_fail(CLASS_MODEL, "MODEL", err);
  return HANDLER_SERVED;
}
