#include "common/socket_io.h"

#include <algorithm>
#include <chrono>

#include "common/spin.h"

std::uint32_t timeout_wait_ms(std::int32_t timeout_ms) {
  return static_cast<std::uint32_t>(timeout_ms < 0 ? INT32_MAX : timeout_ms);
}

wait_limit socket_wait_limit(std::int32_t timeout_ms) {
  const std::uint32_t t = timeout_wait_ms(timeout_ms);
  return wait_limit{static_cast<long>(t / 1000), static_cast<long>(t % 1000) * 1000L};
}

namespace {

using wait_clock = std::chrono::steady_clock;

thread_local bool deadline_set = false;
thread_local wait_clock::time_point deadline;

enum wait_dir { WAIT_READ, WAIT_WRITE };

plat_wait_result wait_once(wait_dir dir, plat_socket s, long sec, long usec) {
  return dir == WAIT_READ ? plat_wait_readable(s, sec, usec) : plat_wait_writable(s, sec, usec);
}

// One wait for readiness within the whole limit, cut short by the thread's
// deadline where the end keeps one. An end with a stop flag waits in slices of at most a second so
// that a stop request ends it; the slices add up to the limit.
plat_wait_result wait_ready(const end_profile &end, wait_dir dir, plat_socket s, wait_limit limit) {
  long long remaining = static_cast<long long>(limit.sec) * 1000000LL + limit.usec;
  if (end.keeps_deadline && deadline_set) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - wait_clock::now()).count();
    remaining = std::min(remaining, std::max(static_cast<long long>(left), 0LL));
  }
  if (end.stop == nullptr)
    return wait_once(dir, s, static_cast<long>(remaining / 1000000LL), static_cast<long>(remaining % 1000000LL));
  for (;;) {
    if (end.stop->load()) return PLAT_WAIT_ERROR;
    const long long slice = std::min(remaining, 1000000LL);
    plat_wait_result r = wait_once(dir, s, static_cast<long>(slice / 1000000LL), static_cast<long>(slice % 1000000LL));
    if (r != PLAT_WAIT_TIMEOUT) return r;
    remaining -= slice;
    if (remaining <= 0) return end.stop->load() ? PLAT_WAIT_ERROR : PLAT_WAIT_TIMEOUT;
  }
}

// Keeps every single platform call within what a 32-bit length describes.
constexpr std::size_t max_chunk = std::size_t{1} << 30;

// A receive that would block, and the probe for the next request, stay awake
// this long before they sleep: the answer to a small request comes within
// it, and catching it awake spares a wake-up on another processor, which
// costs more than the wait. Bounded, so an idle connection spins once and
// then sleeps; accept never spins; nothing spins on one processor.
constexpr auto spin_before_wait = std::chrono::microseconds(100);
constexpr std::size_t spin_below = 64 * 1024;

}  // namespace

void socket_set_deadline(std::int32_t from_now_ms) {
  deadline = wait_clock::now() + std::chrono::milliseconds(std::max(from_now_ms, 0));
  deadline_set = true;
}

void socket_clear_deadline() { deadline_set = false; }

int socket_recv_timed(const end_profile &end, plat_socket s, void *dst, std::size_t count, std::int32_t timeout_ms,
                      error_code *err) {
  const wait_limit limit = socket_wait_limit(timeout_ms);
  auto *at = static_cast<std::uint8_t *>(dst);
  std::size_t missing = count;
  while (missing > 0) {
    if (end.stop != nullptr && end.stop->load()) {
      if (end.wait_failure != 0) *err = end.wait_failure;
      return 0;
    }
    // Bytes that are already there are taken without a wait.
    long got = plat_recv(s, at, std::min(missing, max_chunk));
    // A small message due within microseconds is cheaper to catch awake
    // than through a sleep and a wake-up on another processor; a stream of
    // large blocks is left to the kernel, which a spinning reader would
    // contend with for the socket.
    if (got == PLAT_WOULD_BLOCK && missing <= spin_below) {
      spin_for(spin_before_wait, [&] {
        got = plat_recv(s, at, std::min(missing, max_chunk));
        return got != PLAT_WOULD_BLOCK;
      });
    }
    // A failure is told by the wait that would have come first, as when the
    // wait always came first: a socket that cannot be waited on is a failed
    // wait, not a failed receive.
    if (got < 0) {
      const plat_wait_result w = wait_ready(end, WAIT_READ, s, limit);
      if (w == PLAT_WAIT_ERROR) {
        if (end.wait_failure != 0) *err = end.wait_failure;
        return 0;
      }
      if (w == PLAT_WAIT_TIMEOUT) {
        *err = E_RECV_TIMEOUT;
        return 0;
      }
      if (got == PLAT_WOULD_BLOCK) continue;
    }
    if (got <= 0) {
      *err = end.recv_failure;
      return 0;
    }
    at += got;
    missing -= static_cast<std::size_t>(got);
  }
  return 1;
}

int socket_send_timed(const end_profile &end, plat_socket s, const void *src, std::size_t count,
                      std::int32_t timeout_ms, error_code *err) {
  const wait_limit limit = socket_wait_limit(timeout_ms);
  const auto *at = static_cast<const std::uint8_t *>(src);
  std::size_t left = count;
  while (left > 0) {
    if (end.stop != nullptr && end.stop->load()) return 0;
    // Room that is already there is used without a wait.
    const long put = plat_send(s, at, std::min(left, max_chunk));
    if (put < 0) {
      const plat_wait_result w = wait_ready(end, WAIT_WRITE, s, limit);
      if (w == PLAT_WAIT_ERROR) return 0;
      if (w == PLAT_WAIT_TIMEOUT) {
        *err = E_SEND;
        return 0;
      }
      if (put == PLAT_WOULD_BLOCK) continue;
    }
    if (put <= 0) return 0;
    at += put;
    left -= static_cast<std::size_t>(put);
  }
  return 1;
}

int socket_peek_timed(const end_profile &end, plat_socket s, std::int32_t timeout_ms) {
  std::uint8_t byte = 0;
  long r = plat_recv_peek(s, &byte, 1);
  if (r == PLAT_WOULD_BLOCK) {
    spin_for(spin_before_wait, [&] {
      r = plat_recv_peek(s, &byte, 1);
      return r != PLAT_WOULD_BLOCK;
    });
  }
  if (r == PLAT_WOULD_BLOCK) {
    if (wait_ready(end, WAIT_READ, s, socket_wait_limit(timeout_ms)) != PLAT_WAIT_READY) return 0;
    r = plat_recv_peek(s, &byte, 1);
  }
  return r == 1 ? 1 : 0;
}

int socket_close(const end_profile &end, plat_socket s) {
  end.trace("TCP_CLOSE");
  const int shut = plat_shutdown(s);
  plat_closesocket(s);
  return shut == 0 ? 1 : 0;
}
