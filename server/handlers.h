// The server's command handlers and the letter table of the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "common/transport.h"
#include "server/end_profile.h"
#include "server/session_state.h"

// Parts that a handler receives whole are refused above this size (padded
// sizes together), far above any legal request; the refusal ends the
// connection like a failed receive.
inline constexpr std::uint64_t SERVER_REQUEST_CAP = 64 * 1024;

// What a handler returns: 0 ends the connection (the handler has failed
// through server_handler_fail); 1 a reply ('o' or 'n') was sent;
// 2 the request was accepted and moves the session to the row's next state.
enum : int { HANDLER_FAILED = 0, HANDLER_SERVED = 1, HANDLER_ACCEPTED = 2 };

using server_handler = int (*)(connection_context *xp, error_code *err);

inline constexpr std::uint8_t in_state(std::uint8_t s) { return static_cast<std::uint8_t>(1u << s); }
// `next` of a row whose request leaves the state as it is.
inline constexpr std::uint8_t NEXT_UNCHANGED = 0;
// `next` of the 'L' row: SESSION_LOGGED_IN when the connection has a model
// to check, else SESSION_READY.
inline constexpr std::uint8_t NEXT_AFTER_LOGIN = 0xFF;

struct server_command {
  std::uint8_t letter;
  server_handler handler;
  std::uint8_t states;   // in_state(n) bits: the states in which the letter is served
  error_code cls;        // written alone when the letter comes in another state
  std::uint8_t next;     // the session_state after HANDLER_ACCEPTED, or NEXT_UNCHANGED
};

// Every letter the server knows; any other byte is an unknown letter.
extern const server_command server_commands[];
extern const std::size_t server_command_count;

int server_dispatch(connection_context *xp, error_code *err);

// 'C', 'L', 'M': connect returns 2 when done; login and model 2 when
// accepted, 1 when refused.
int server_cmd_connect(connection_context *xp, error_code *err);
int server_cmd_login(connection_context *xp, error_code *err);
int server_cmd_model(connection_context *xp, error_code *err);
// 'G', 'P', 'U'
int server_cmd_get(connection_context *xp, error_code *err);
int server_cmd_put(connection_context *xp, error_code *err);
int server_cmd_user(connection_context *xp, error_code *err);
// 'D' and 'F', 'R', 'W', 'V'
int server_cmd_delete(connection_context *xp, error_code *err);
int server_cmd_read(connection_context *xp, error_code *err);
int server_cmd_write(connection_context *xp, error_code *err);
int server_read_version(connection_context *xp, error_code *err);

// The folders that uploads have found or made during the connection; every
// delete and the end of a connection forget them.
void server_forget_dirs();

// Shared by the handlers, the ways to answer and to fail a request:
// - an 'o' with both parts empty;
// - a refusal: 'n' carrying remote_code(cls, reason), which stays in the
//   error word; 1 when it was sent;
// - the failure path, which ORs `bits` into the error word (the handler's
//   class, for some handlers remote_code of it, for CNG nothing) and traces
//   "<word>_ERR %x %x\r\n" (upper and lower half of the word). It returns
//   HANDLER_FAILED.
int server_send_empty_ok(connection_context *xp, crypto_record *cip, error_code *err);
int server_refuse(connection_context *xp, error_code cls, error_code reason, error_code *err);
int server_handler_fail(error_code bits, const char *word, error_code *err);
