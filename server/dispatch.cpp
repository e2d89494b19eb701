#include "common/trace.h"
#include "server/handlers.h"
#include "server/run.h"

namespace {

const server_command *find_command(std::uint8_t letter) {
  for (std::size_t i = 0; i < server_command_count; ++i)
    if (server_commands[i].letter == letter) return &server_commands[i];
  return nullptr;
}

int failure_tail(connection_context *xp, error_code *err) {
  server_log("DECODE_ERROR %c e[%lu]\r\n", header_of(&xp->r_pac)->letter, static_cast<unsigned long>(*err));
  return 0;
}

}  // namespace

int server_send_empty_ok(connection_context *xp, crypto_record *cip, error_code *err) {
  if (!packet_buffer_reserve(&xp->s_pac, 0, 0, err)) return 0;
  packet_header *h = header_of(&xp->s_pac);
  h->len1 = 0;
  h->len2 = 0;
  return send_ok_reply(server_end_profile, xp->socket, cip, &xp->s_pac, err);
}

int server_refuse(connection_context *xp, error_code cls, error_code reason, error_code *err) {
  *err = reason;
  return send_ng_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, cls, err);
}

int server_handler_fail(error_code bits, const char *word, error_code *err) {
  *err |= bits;
  server_log("%s_ERR %x %x\r\n", word, hi16(*err), lo16(*err));
  return HANDLER_FAILED;
}

int server_dispatch(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  // Before 'C' the header comes in plain mode.
  if (!recv_packet_header(server_end_profile, xp->socket, cip->state == SESSION_CONNECTED ? nullptr : cip, &xp->r_pac,
                          server_recv_timeout.load(), err))
    return failure_tail(xp, err);

  const server_command *cmd = find_command(header_of(&xp->r_pac)->letter);
  if (cmd == nullptr) return failure_tail(xp, err);
  if ((cmd->states & in_state(cip->state)) == 0) {
    *err = cmd->cls;
    return failure_tail(xp, err);
  }

  const int outcome = cmd->handler(xp, err);
  if (outcome == HANDLER_FAILED) return failure_tail(xp, err);
  if (outcome == HANDLER_ACCEPTED && cmd->next != NEXT_UNCHANGED) {
    if (cmd->next != NEXT_AFTER_LOGIN) server_enter_state(xp, static_cast<session_state>(cmd->next));
    else server_enter_state(xp, xp->model != nullptr ? SESSION_LOGGED_IN : SESSION_READY);
    // The opening is over: from here on each wait has its own limit.
    if (cip->state == SESSION_READY) socket_clear_deadline();
  }
  return 1;
}
