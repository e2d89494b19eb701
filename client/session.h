// Opening and closing a client session: TCP connection, the 'C' handshake,
// the login and the model step, with an abort test between the stages.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "common/transport.h"

// Replies that are received whole are capped far above any legal one.
inline constexpr std::uint64_t REPLY_CAP = 64 * 1024;
inline constexpr std::uint64_t VERSION_REPLY_CAP = 16 * 1024 * 1024;

// One session may be open in the process at a time. A context made while
// another session is open does not take the session objects over: its
// opening fails with 0x0001001B and its close leaves the open session alone.
// Returns 1 when the context owns the session's send mutex and abort event.
int client_context_init(connection_context *xp);
int client_open(connection_context *xp, const char *address, std::uint16_t port, error_code *err);
int tcp_connect(connection_context *xp, const char *address, std::uint16_t port, error_code *err);
int client_connect(connection_context *xp, error_code *err);
int client_login(connection_context *xp, error_code *err);
int client_model(connection_context *xp, error_code *err);
int client_session_close(connection_context *xp);

// The error word of one session. The process-wide word is written by calls of
// other threads too (an opening refused as busy while a background upload
// runs), so a session works on its own copy, taken when it begins, and
// writes it back when it ends: after a failure, or when it changed the word.
struct session_error {
  error_code word;
  error_code at_start;
};
session_error client_error_begin();
void client_error_end(const session_error &e, int ok);

// The abort test: true when the session's abort event is reset.
bool client_abort_requested();

// Resets the open session's abort event; 0 when no session is open.
int client_request_abort();
