// 'C', 'L' and 'M': the handshake, the login and the model step. Each
// handler leaves through one failure line.
#include <cstring>

#include "common/handshake.h"
#include "common/text.h"
#include "common/trace.h"
#include "platform/platform.h"
#include "server/handlers.h"

namespace {

// The challenge out, the session keys made; 0 with the reason in *err.
int send_challenge(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  const packet_header *req = header_of(&xp->r_pac);
  // A conforming client sends 'C' without parts; reading them would run the
  // chain of a session that does not exist yet.
  if (req->len1 != 0 || req->len2 != 0) {
    *err = E_PART_LENGTH;
    return 0;
  }
  if (!plat_secure_random(cip->challenge, sizeof cip->challenge)) {
    *err = E_CIPHER;
    return 0;
  }
  if (!packet_buffer_reserve(&xp->s_pac, 16, 16, err)) return 0;
  packet_header *h = header_of(&xp->s_pac);
  h->len1 = 4;
  h->len2 = 16;
  std::memset(xp->s_pac.part1, 0, 16);
  std::memcpy(xp->s_pac.part2, cip->challenge, 16);
  if (!send_ok_reply(server_end_profile, xp->socket, nullptr, &xp->s_pac, err)) return 0;
  if (!session_keys_from_challenge(cip)) {
    *err = E_CIPHER;
    return 0;
  }
  return 1;
}

bool login_matches(connection_context *xp) {
  const packet_header *req = header_of(&xp->r_pac);
  if (req->len1 > 32 || req->len2 > 32) return false;
  char login[33];
  char password[33];
  text_field(login, sizeof login, xp->r_pac.part1, req->len1);
  text_field(password, sizeof password, xp->r_pac.part2, req->len2);
  const bool match = std::strcmp(login, xp->cip.login) == 0 && std::strcmp(password, xp->cip.password) == 0;
  std::memset(password, 0, sizeof password);
  return match;
}

bool model_matches(connection_context *xp) {
  const packet_header *req = header_of(&xp->r_pac);
  if (xp->model == nullptr || req->len1 != std::strlen(xp->model)) return false;
  char text[33];
  text_field(text, sizeof text, xp->r_pac.part1, req->len1);
  return std::strcmp(text, xp->model) == 0;
}

}  // namespace

int server_cmd_connect(connection_context *xp, error_code *err) {
  if (send_challenge(xp, err)) return HANDLER_ACCEPTED;
  return server_handler_fail(CLASS_CONNECT, "CONNECT", err);
}

int server_cmd_login(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err)) {
    if (login_matches(xp)) {
      if (server_send_empty_ok(xp, cip, err)) return HANDLER_ACCEPTED;
    } else if (server_refuse(xp, CLASS_LOGIN, E_REFUSED, err)) {
      return HANDLER_SERVED;
    }
  }
  return server_handler_fail(CLASS_LOGIN, "LOGIN", err);
}

int server_cmd_model(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err)) {
    if (model_matches(xp)) {
      // The 'o' goes under the handshake's IV: the peer takes the step once
      // it has read the 'o'.
      if (server_send_empty_ok(xp, cip, err)) {
        if (session_model_step(cip, xp->model)) return HANDLER_ACCEPTED;
        *err = E_CIPHER;
      }
    } else if (server_refuse(xp, CLASS_MODEL, E_REFUSED, err)) {
      return HANDLER_SERVED;
    }
  }
  return server_handler_fail(CLASS_MODEL, "MODEL", err);
}
