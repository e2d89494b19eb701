// Moving exact byte counts over a non-blocking socket, with a limit on
// every wait, and the time-out words of both ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "platform/platform.h"

// Which end an operation runs on: the reason codes and the trace differ.
enum kvt_end : std::uint8_t { END_CLIENT, END_SERVER };

extern std::atomic<std::int32_t> client_send_timeout;
extern std::atomic<std::int32_t> client_recv_timeout;
extern std::atomic<std::int32_t> server_send_timeout;
extern std::atomic<std::int32_t> server_recv_timeout;

// Set by server_end: every wait of the server end gives up within a second.
// Whoever starts a server run clears it.
extern std::atomic<bool> server_stop_request;

// The milliseconds that a time-out word allows one wait, for the socket
// waits and the pipe wait alike. A negative word (the setters refuse only 0)
// waits as long as the largest word, 0x7FFFFFFF ms: a host that sets -1
// means "no hurry", and a wait that ends at once would fail every transfer.
std::uint32_t timeout_wait_ms(std::int32_t timeout_ms);

// The limit of one socket wait: t / 1000 whole seconds and (t mod 1000) *
// 1000 microseconds, of t = timeout_wait_ms(word).
struct wait_limit {
  long sec;
  long usec;
};
wait_limit socket_wait_limit(std::int32_t timeout_ms);

// Receive codes: time-out 24; failed recv or peer closed 5 (client) / 25
// (server); failed wait: nothing written (client) / 25 (server).
// Send: a time-out writes 17; any other failure writes nothing (callers write
// 17). Server-end waits run in slices of at most 1 s and fail like a failed
// wait once server_stop_request is set; the limit still counts per wait, and
// a deadline of the calling thread (below) cuts it shorter.
// A count of 0 succeeds without touching the socket.

// Server end: one absolute limit for every wait of the calling thread, on top
// of the limit of each wait, until it is cleared. A wait that reaches it ends
// as a timed-out wait; bytes already waiting are still taken. The server sets
// one for the opening of a connection, so that a peer that drips bytes
// cannot hold it for one limit per wait.
void socket_set_deadline(std::int32_t from_now_ms);
void socket_clear_deadline();

int socket_recv_timed(kvt_end end, plat_socket s, void *dst, std::size_t count, std::int32_t timeout_ms, error_code *err);
int socket_send_timed(kvt_end end, plat_socket s, const void *src, std::size_t count, std::int32_t timeout_ms, error_code *err);
// Server end: 1 when a byte is waiting (it stays queued), 0 on time-out,
// failure or a closed peer. No code.
int socket_peek_timed(plat_socket s, std::int32_t timeout_ms);
// Traces "TCP_CLOSE", shuts down both directions and closes the socket even
// when the shutdown fails; 1 when the shutdown succeeded.
int socket_close(kvt_end end, plat_socket s);
