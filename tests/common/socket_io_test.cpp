#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "common/socket_io.h"
#include "common/spin.h"
#include "support/bytes.h"
#include "support/capture_stdout.h"
#include "support/ends.h"
#include "support/loopback.h"

namespace {

constexpr error_code untouched = 0xDEADBEEF;
constexpr std::int32_t short_wait = 300;   // ms: for cases that must time out
constexpr std::int32_t long_wait = 20000;  // ms: for cases that must not

// Sends from the peer's side, whole, with a generous limit.
void peer_send(plat_socket s, const void *data, std::size_t n) {
  error_code e = 0;
  ASSERT_EQ(socket_send_timed(client_end_profile, s, data, n, long_wait, &e), 1);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(SocketWaitLimit, whole_seconds_and_microseconds) {
  const struct { std::int32_t t; long sec, usec; } cases[] = {
      {1500, 1, 500000}, {999, 0, 999000}, {0, 0, 0}, {1, 0, 1000}, {1000, 1, 0}, {120000, 120, 0},
      {INT32_MAX, 2147483, 647000},
      // Negative words wait as long as the largest one.
      {-1, 2147483, 647000}, {-1500, 2147483, 647000}, {INT32_MIN, 2147483, 647000},
  };
  for (const auto &c : cases) {
    const wait_limit w = socket_wait_limit(c.t);
    EXPECT_EQ(w.sec, c.sec) << c.t;
    EXPECT_EQ(w.usec, c.usec) << c.t;
  }
}

TEST(SocketIoCountZero, makes_no_platform_call) {
  // An invalid socket would fail any platform call.
  for (const end_profile *e : {&client_end_profile, &server_end_profile}) {
    const end_profile &end = *e;
    error_code err = untouched;
    std::uint8_t byte = 0;
    EXPECT_EQ(socket_recv_timed(end, PLAT_INVALID_SOCKET, &byte, 0, short_wait, &err), 1) << end_name(end);
    EXPECT_EQ(socket_send_timed(end, PLAT_INVALID_SOCKET, &byte, 0, short_wait, &err), 1) << end_name(end);
    EXPECT_EQ(err, untouched);
  }
}

TEST(SocketIoFailedWait, client_writes_nothing_server_writes_25) {
  std::uint8_t buf[4];
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(client_end_profile, PLAT_INVALID_SOCKET, buf, 4, short_wait, &err), 0);
  EXPECT_EQ(err, untouched);
  EXPECT_EQ(socket_recv_timed(server_end_profile, PLAT_INVALID_SOCKET, buf, 4, short_wait, &err), 0);
  EXPECT_EQ(err, E_SERVER_RECV);
  err = untouched;
  EXPECT_EQ(socket_send_timed(client_end_profile, PLAT_INVALID_SOCKET, buf, 4, short_wait, &err), 0);
  EXPECT_EQ(socket_send_timed(server_end_profile, PLAT_INVALID_SOCKET, buf, 4, short_wait, &err), 0);
  EXPECT_EQ(err, untouched);
}

class SocketIoEnds : public ::testing::TestWithParam<const end_profile *> {
 protected:
  loopback_guard lo;
  void SetUp() override { ASSERT_TRUE(lo.ok); }
};

TEST_P(SocketIoEnds, trickled_message_arrives_whole) {
  const auto data = pattern_bytes(4096);
  std::thread peer([&] {
    for (std::size_t at = 0; at < data.size(); at += 64) {
      peer_send(lo.pair.a, data.data() + at, 64);
      pause_ms(5);
    }
  });
  std::vector<std::uint8_t> got(4096);
  error_code err = untouched;
  // Each piece comes well within the limit; the whole may take longer.
  EXPECT_EQ(socket_recv_timed(*GetParam(), lo.pair.b, got.data(), got.size(), short_wait, &err), 1);
  peer.join();
  EXPECT_EQ(err, untouched);
  EXPECT_EQ(got, data);
}

TEST_P(SocketIoEnds, stalled_peer_times_out_with_24) {
  const auto data = pattern_bytes(100);
  peer_send(lo.pair.a, data.data(), data.size());
  std::vector<std::uint8_t> got(200);
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(*GetParam(), lo.pair.b, got.data(), got.size(), short_wait, &err), 0);
  EXPECT_EQ(err, E_RECV_TIMEOUT);
  EXPECT_EQ(std::memcmp(got.data(), data.data(), 100), 0);  // what came stays received
}

TEST_P(SocketIoEnds, closing_peer_is_receive_failure_of_the_end) {
  const auto data = pattern_bytes(10);
  peer_send(lo.pair.a, data.data(), data.size());
  loopback_close_a(&lo.pair);
  std::uint8_t got[64];
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(*GetParam(), lo.pair.b, got, sizeof got, long_wait, &err), 0);
  EXPECT_EQ(err, is_client(*GetParam()) ? E_CLIENT_RECV : E_SERVER_RECV);
}

TEST_P(SocketIoEnds, send_to_a_reader_that_never_reads_times_out_with_17) {
  std::vector<std::uint8_t> big(64u << 20);  // beyond any loopback socket buffer
  error_code err = untouched;
  EXPECT_EQ(socket_send_timed(*GetParam(), lo.pair.a, big.data(), big.size(), short_wait, &err), 0);
  EXPECT_EQ(err, E_SEND);
}

TEST_P(SocketIoEnds, send_to_a_closed_peer_fails_without_a_signal) {
  loopback_close_b(&lo.pair);
  std::vector<std::uint8_t> big(8u << 20);
  error_code err = untouched;
  int ok = 1;
  // The first send may still be taken before the reset arrives.
  for (int i = 0; i < 20 && ok; ++i)
    ok = socket_send_timed(*GetParam(), lo.pair.a, big.data(), big.size(), long_wait, &err);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(err, untouched);  // the calling operation writes 17
}

TEST_P(SocketIoEnds, negative_limit_waits_instead_of_failing_at_once) {
  const auto data = pattern_bytes(32);
  std::thread peer([&] {
    pause_ms(200);
    peer_send(lo.pair.a, data.data(), data.size());
  });
  std::vector<std::uint8_t> got(32);
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(*GetParam(), lo.pair.b, got.data(), got.size(), -1, &err), 1);
  peer.join();
  EXPECT_EQ(got, data);
  EXPECT_EQ(err, untouched);
}

INSTANTIATE_TEST_SUITE_P(Ends, SocketIoEnds, ::testing::Values(&client_end_profile, &server_end_profile),
                         [](const auto &p) { return std::string(end_name(*p.param)); });

class SocketPeek : public ::testing::Test {
 protected:
  loopback_guard lo;
  void SetUp() override { ASSERT_TRUE(lo.ok); }
};

TEST_F(SocketPeek, waiting_byte_stays_queued) {
  const std::uint8_t data[3] = {'G', 0xB8, 0x01};
  peer_send(lo.pair.a, data, sizeof data);
  EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, long_wait), 1);
  EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, long_wait), 1);
  std::uint8_t got[3] = {};
  error_code err = untouched;
  ASSERT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got, sizeof got, long_wait, &err), 1);
  EXPECT_EQ(std::memcmp(got, data, sizeof data), 0);
}

TEST_F(SocketPeek, closed_peer_and_silent_peer_give_0) {
  EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, short_wait), 0);  // silent for the whole limit
  loopback_close_a(&lo.pair);
  EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, long_wait), 0);   // graceful close: at once
}

TEST_F(SocketPeek, negative_limit_waits_for_the_byte) {
  std::thread peer([&] {
    pause_ms(200);
    const std::uint8_t b = 'R';
    peer_send(lo.pair.a, &b, 1);
  });
  EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, -5), 1);
  peer.join();
}

// A stop request ends any server wait; the client end does not look at it.
class ServerStop : public SocketPeek {
 protected:
  void TearDown() override { server_stop_request = false; }
  // Raises the flag from another thread once the wait has begun.
  std::thread raise_later() {
    return std::thread([] {
      pause_ms(150);
      server_stop_request = true;
    });
  }
};

TEST_F(ServerStop, ends_a_long_receive) {
  auto stopper = raise_later();
  std::uint8_t got[16];
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got, sizeof got, 600000, &err), 0);
  stopper.join();
  EXPECT_EQ(err, E_SERVER_RECV);
}

TEST_F(ServerStop, ends_a_long_probe) {
  auto stopper = raise_later();
  EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, 600000), 0);
  stopper.join();
}

TEST_F(ServerStop, ends_a_long_send) {
  std::vector<std::uint8_t> big(64u << 20);
  auto stopper = raise_later();
  error_code err = untouched;
  EXPECT_EQ(socket_send_timed(server_end_profile, lo.pair.b, big.data(), big.size(), 600000, &err), 0);
  stopper.join();
  EXPECT_EQ(err, untouched);  // a failed wait: the caller writes 17
}

TEST_F(ServerStop, set_before_the_wait_fails_it_at_once) {
  server_stop_request = true;
  std::uint8_t got[1];
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got, 1, 600000, &err), 0);
  EXPECT_EQ(err, E_SERVER_RECV);
}

TEST_F(ServerStop, client_end_ignores_it) {
  server_stop_request = true;
  const std::uint8_t data[2] = {1, 2};
  peer_send(lo.pair.a, data, sizeof data);
  std::uint8_t got[2] = {};
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(client_end_profile, lo.pair.b, got, 2, long_wait, &err), 1);
  EXPECT_EQ(socket_recv_timed(client_end_profile, lo.pair.b, got, 2, short_wait, &err), 0);
  EXPECT_EQ(err, E_RECV_TIMEOUT);
}

// A deadline of the calling thread cuts the server end's waits, however the
// bytes keep coming; the client end and other threads do not see it.
class SocketDeadline : public SocketPeek {
 protected:
  void TearDown() override { socket_clear_deadline(); }
  // The waits' own limit: far beyond each deadline and its margin.
  static constexpr std::int32_t own_limit = 8000;
  // Runs fn, a wait that a deadline `deadline_ms` from `set` must cut, and
  // checks that it ended then: not before it less a margin, nor after it plus
  // one, far below the wait's own limit. The margins are wide: they bound when
  // the cut came, they measure no speed.
  template <typename F>
  void expect_cut_at(std::chrono::steady_clock::time_point set, int deadline_ms, const char *what, F &&fn) {
    fn();
    const auto ended_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - set).count();
    EXPECT_GE(ended_ms, deadline_ms - 100) << what << " ended before the deadline of " << deadline_ms << " ms";
    EXPECT_LE(ended_ms, deadline_ms + 3000) << what << " was not cut at the deadline of " << deadline_ms << " ms";
  }
  // Sends `n` single bytes, one every 20 ms, until stopped.
  std::thread trickle(int n, std::atomic<bool> *stop) {
    return std::thread([this, n, stop] {
      const std::uint8_t b = 'x';
      for (int i = 0; i < n && !stop->load(); ++i) {
        peer_send(lo.pair.a, &b, 1);
        pause_ms(20);
      }
    });
  }
};

TEST_F(SocketDeadline, cuts_a_trickled_receive_with_24) {
  std::atomic<bool> stop{false};
  auto peer = trickle(200, &stop);
  const auto set = std::chrono::steady_clock::now();
  socket_set_deadline(300);
  std::vector<std::uint8_t> got(200);
  error_code err = untouched;
  expect_cut_at(set, 300, "the receive", [&] {
    EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got.data(), got.size(), own_limit, &err), 0);
  });
  stop = true;
  peer.join();
  EXPECT_EQ(err, E_RECV_TIMEOUT);
}

TEST_F(SocketDeadline, cuts_a_probe_and_a_send) {
  const auto set = std::chrono::steady_clock::now();
  socket_set_deadline(200);
  expect_cut_at(set, 200, "the probe", [&] { EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, own_limit), 0); });
  std::vector<std::uint8_t> big(64u << 20);
  error_code err = untouched;
  // The deadline has passed: the send takes what the buffers hold and stops.
  const auto sent = std::chrono::steady_clock::now();
  expect_cut_at(sent, 0, "the send", [&] {
    EXPECT_EQ(socket_send_timed(server_end_profile, lo.pair.a, big.data(), big.size(), own_limit, &err), 0);
  });
  EXPECT_EQ(err, E_SEND);
}

TEST_F(SocketDeadline, once_passed_takes_what_waits_and_waits_no_more) {
  const auto data = pattern_bytes(8);
  peer_send(lo.pair.a, data.data(), data.size());
  socket_set_deadline(0);
  std::vector<std::uint8_t> got(8);
  error_code err = untouched;
  EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got.data(), got.size(), long_wait, &err), 1);
  EXPECT_EQ(got, data);
  const auto again = std::chrono::steady_clock::now();
  expect_cut_at(again, 0, "the receive with nothing waiting", [&] {
    EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got.data(), 1, own_limit, &err), 0);
  });
  EXPECT_EQ(err, E_RECV_TIMEOUT);
}

TEST_F(SocketDeadline, client_end_other_threads_and_a_cleared_deadline_wait_per_wait) {
  const auto data = pattern_bytes(4);
  auto late_send = [&] {
    return std::thread([&] {
      pause_ms(100);
      peer_send(lo.pair.a, data.data(), data.size());
    });
  };
  socket_set_deadline(0);
  std::vector<std::uint8_t> got(4);
  error_code err = untouched;
  {
    auto peer = late_send();
    EXPECT_EQ(socket_recv_timed(client_end_profile, lo.pair.b, got.data(), got.size(), long_wait, &err), 1);
    peer.join();
  }
  {
    auto peer = late_send();
    int ok = 0;
    std::thread other([&] { ok = socket_recv_timed(server_end_profile, lo.pair.b, got.data(), got.size(), long_wait, &err); });
    other.join();
    peer.join();
    EXPECT_EQ(ok, 1);
  }
  socket_clear_deadline();
  {
    auto peer = late_send();
    EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got.data(), got.size(), long_wait, &err), 1);
    peer.join();
  }
  EXPECT_EQ(err, untouched);
}

// A receive or a probe that would block retries awake only where the peer
// can run meanwhile on another processor; on one it goes straight to its
// wait. The peer stays silent, so each call finds nothing and times out.
class SocketSpin : public SocketPeek {
 protected:
  void TearDown() override { spin_assume_one_processor(false); }
  // The waits that spun in a probe and a receive of a silent peer.
  std::uint64_t spins_while_silent() {
    constexpr std::int32_t brief = 50;   // ms
    const std::uint64_t before = spin_count();
    EXPECT_EQ(socket_peek_timed(server_end_profile, lo.pair.b, brief), 0);
    std::uint8_t got[4];
    error_code err = untouched;
    EXPECT_EQ(socket_recv_timed(client_end_profile, lo.pair.b, got, sizeof got, brief, &err), 0);
    EXPECT_EQ(err, E_RECV_TIMEOUT);
    return spin_count() - before;
  }
};

TEST_F(SocketSpin, one_processor_waits_at_once) {
  spin_assume_one_processor(true);
  EXPECT_FALSE(spin_pays());
  EXPECT_EQ(spins_while_silent(), 0u);
}

TEST_F(SocketSpin, several_processors_retry_before_the_wait) {
  if (!plat_several_processors()) GTEST_SKIP() << "this process may run on one processor only";
  EXPECT_TRUE(spin_pays());
  EXPECT_EQ(spins_while_silent(), 2u);
}

TEST(SocketClose, traces_and_closes_for_each_end) {
  for (const end_profile *e : {&client_end_profile, &server_end_profile}) {
    const end_profile &end = *e;
    loopback_guard lo;
    ASSERT_TRUE(lo.ok);
    capture_stdout out;
    EXPECT_EQ(socket_close(end, lo.pair.a), 1);
    EXPECT_EQ(out.finish(), "TCP_CLOSE\r\n") << end_name(end);
    lo.pair.a = PLAT_INVALID_SOCKET;
    // The peer sees the end of the stream.
    std::uint8_t got[1];
    error_code err = untouched;
    EXPECT_EQ(socket_recv_timed(server_end_profile, lo.pair.b, got, 1, long_wait, &err), 0);
    EXPECT_EQ(err, E_SERVER_RECV);
  }
}

TEST(SocketClose, closes_even_when_shutdown_fails) {
  plat_net_startup();
  plat_socket s = plat_tcp_socket();
  ASSERT_NE(s, PLAT_INVALID_SOCKET);
  ASSERT_EQ(plat_bind_loopback(s, 0), 1);
  ASSERT_NE(plat_local_port(s), 0);
  capture_stdout out;
  EXPECT_EQ(socket_close(server_end_profile, s), 0);  // never connected: shutdown fails
  EXPECT_EQ(out.finish(), "TCP_CLOSE\r\n");
  EXPECT_EQ(plat_local_port(s), 0);  // the handle no longer names a socket
}

}  // namespace
