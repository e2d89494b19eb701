#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace {

class PlatformNet : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(plat_net_startup(), 1); }
  void TearDown() override {
    for (plat_socket s : {accepted, client, listener}) plat_closesocket(s);
    plat_net_cleanup();
  }
  // A connected pair over loopback, on a port the system picks.
  void connect_pair() {
    listener = plat_tcp_socket();
    ASSERT_NE(listener, PLAT_INVALID_SOCKET);
    ASSERT_EQ(plat_bind_loopback(listener, 0), 1);
    port = plat_local_port(listener);
    ASSERT_NE(port, 0);
    ASSERT_EQ(plat_listen(listener, 4), 1);
    client = plat_tcp_socket();
    ASSERT_EQ(plat_connect(client, "127.0.0.1", port), 1);
    ASSERT_EQ(plat_wait_readable(listener, 60, 0), PLAT_WAIT_READY);
    accepted = plat_accept(listener);
    ASSERT_NE(accepted, PLAT_INVALID_SOCKET);
  }
  plat_socket listener = PLAT_INVALID_SOCKET, client = PLAT_INVALID_SOCKET, accepted = PLAT_INVALID_SOCKET;
  std::uint16_t port = 0;
};

TEST_F(PlatformNet, SendPeekReceiveAndClose) {
  connect_pair();
  EXPECT_EQ(plat_wait_readable(accepted, 0, 50000), PLAT_WAIT_TIMEOUT);
  EXPECT_EQ(plat_wait_writable(client, 1, 0), PLAT_WAIT_READY);
  ASSERT_EQ(plat_send(client, "hello", 5), 5);
  ASSERT_EQ(plat_wait_readable(accepted, 60, 0), PLAT_WAIT_READY);
  char buf[8] = {};
  EXPECT_EQ(plat_recv_peek(accepted, buf, 2), 2);
  EXPECT_EQ(std::memcmp(buf, "he", 2), 0);
  long got = 0;
  while (got < 5) {
    long n = plat_recv(accepted, buf + got, sizeof buf - got);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  EXPECT_EQ(plat_shutdown(client), 0);
  ASSERT_EQ(plat_wait_readable(accepted, 60, 0), PLAT_WAIT_READY);
  EXPECT_EQ(plat_recv(accepted, buf, sizeof buf), 0);   // the peer has closed
}

// A non-blocking socket that cannot move bytes now says so, apart from a
// failure: the socket layer tries before it waits.
TEST_F(PlatformNet, NonBlockingSocketWouldBlockWithoutDataOrRoom) {
  connect_pair();
  ASSERT_EQ(plat_set_nonblocking(accepted), 1);
  ASSERT_EQ(plat_set_nonblocking(client), 1);
  char c;
  EXPECT_EQ(plat_recv(accepted, &c, 1), PLAT_WOULD_BLOCK);
  EXPECT_EQ(plat_recv_peek(accepted, &c, 1), PLAT_WOULD_BLOCK);
  static char block[65536];
  long r = 1;
  for (int i = 0; i < 100000 && r > 0; ++i) r = plat_send(client, block, sizeof block);
  EXPECT_EQ(r, PLAT_WOULD_BLOCK);
  ASSERT_EQ(plat_wait_readable(accepted, 60, 0), PLAT_WAIT_READY);
  EXPECT_GT(plat_recv(accepted, block, sizeof block), 0);
}

TEST_F(PlatformNet, SendToAClosedPeerFailsWithoutASignal) {
  connect_pair();
  plat_closesocket(accepted);
  accepted = PLAT_INVALID_SOCKET;
  static char block[65536];
  long r = 0;
  // The first sends may still be taken in; the peer's reset makes one fail.
  for (int i = 0; i < 200 && r >= 0; ++i) {
    r = plat_send(client, block, sizeof block);
    if (r >= 0) plat_sleep_ms(5);
  }
  EXPECT_EQ(r, -1);
}

TEST_F(PlatformNet, ConnectTakesDottedDecimalOnly) {
  connect_pair();
  for (const char *bad : {"localhost", "", "127.0.0", "127.0.0.1.", "127.0.0.256", "127.0.0.01", "127.1",
                          " 127.0.0.1", "127.0.0.1 ", "0x7f.0.0.1"}) {
    plat_socket s = plat_tcp_socket();
    EXPECT_EQ(plat_connect(s, bad, port), 0) << "'" << bad << "'";
    plat_closesocket(s);
  }
}

TEST_F(PlatformNet, ConnectToAClosedPortFails) {
  plat_socket probe = plat_tcp_socket();
  ASSERT_EQ(plat_bind_loopback(probe, 0), 1);
  std::uint16_t free_port = plat_local_port(probe);
  plat_closesocket(probe);   // bound, never listening, now closed: nobody is there
  plat_socket s = plat_tcp_socket();
  EXPECT_EQ(plat_connect(s, "127.0.0.1", free_port), 0);
  plat_closesocket(s);
}

TEST_F(PlatformNet, WaitOnAnInvalidSocketIsAnError) {
  EXPECT_EQ(plat_wait_readable(PLAT_INVALID_SOCKET, 0, 0), PLAT_WAIT_ERROR);
  EXPECT_EQ(plat_wait_writable(PLAT_INVALID_SOCKET, 0, 0), PLAT_WAIT_ERROR);
}

}  // namespace
