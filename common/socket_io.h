// Moving exact byte counts over a non-blocking socket, with a limit on
// every wait. The end's record gives the codes, the stop flag and the trace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/end_profile.h"
#include "common/error.h"
#include "platform/platform.h"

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

// Receive codes: time-out 24; failed recv or peer closed: the end's
// recv_failure; failed wait: the end's wait_failure (0: nothing written).
// Send: a time-out writes 17; any other failure writes nothing (callers write
// 17). An end with a stop flag waits in slices of at most 1 s and fails like
// a failed wait once the flag is set; the limit still counts per wait, and a
// deadline of the calling thread (below) cuts it shorter.
// A count of 0 succeeds without touching the socket.

// One absolute limit for every wait of the calling thread (of an end that
// keeps deadlines), on top of the limit of each wait, until it is cleared. A wait that reaches it ends as a
// timed-out wait; bytes already waiting are still taken. The server sets one
// for the opening of a connection, so that a peer that drips bytes cannot
// hold it for one limit per wait.
void socket_set_deadline(std::int32_t from_now_ms);
void socket_clear_deadline();

int socket_recv_timed(const end_profile &end, plat_socket s, void *dst, std::size_t count, std::int32_t timeout_ms,
                      error_code *err);
int socket_send_timed(const end_profile &end, plat_socket s, const void *src, std::size_t count,
                      std::int32_t timeout_ms, error_code *err);
// 1 when a byte is waiting (it stays queued), 0 on time-out, failure or a
// closed peer. No code.
int socket_peek_timed(const end_profile &end, plat_socket s, std::int32_t timeout_ms);
// Traces "TCP_CLOSE", shuts down both directions and closes the socket even
// when the shutdown fails; 1 when the shutdown succeeded.
int socket_close(const end_profile &end, plat_socket s);
