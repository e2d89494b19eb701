// The server run: listening, one connection at a time on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/error.h"
#include "common/transport.h"
#include "server/end_profile.h"
#include "server/session_state.h"
#include "platform/platform.h"

// Binds 0.0.0.0:port and listens with a backlog of 1; 0 with 0x01000000.
int server_listen(plat_socket *bind_sock, std::uint16_t port, error_code *err);

// The body of server_start: always 0; returns when the run has ended (a
// failed accept or buffer, a stop request) or was refused (already running).
int server_run(std::uint16_t port);

// Ends an active run within a second, also while it serves a connection.
// Nothing happens while no run is active.
void server_stop_run();

// The opening of a connection (everything before the session is ready: 'C',
// 'L' and the model step) has one deadline in all: the receive word, and
// never more than the cap, also when a session set a longer or a negative
// (unlimited) word. Tests lower the cap.
extern std::atomic<std::int32_t> server_opening_cap_ms;
std::int32_t server_opening_limit(std::int32_t recv_timeout_ms);

// The steps of one connection, also used by the fuzz harness: the set-up
// (fresh buffers, the account and model of the moment, SESSION_IDLE), and the
// serving of an accepted socket until the peer goes quiet or a request fails.
// err is the word the failures go to; for a null err each request works on
// a copy of the host's word (server_state.last_error) and stores it back
// when it changed it.
int server_connection_setup(connection_context *xp, error_code *err);
void server_serve_connection(connection_context *xp, plat_socket s, error_code *err);

// Sets the state of a connection's record. For the active run's connection
// it also keeps a copy of the record as it stands then, which
// server_run_context reads.
void server_enter_state(connection_context *xp, session_state state);

// For tests on another thread that must see the run's state (SESSION_IDLE
// while it waits in accept): the context of the active run as it stood when
// its state was last set, copied for the calling thread.
const connection_context *server_run_context();
