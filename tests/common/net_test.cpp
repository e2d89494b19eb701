#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/loopback.h"

namespace {

struct listener {
  plat_socket s = PLAT_INVALID_SOCKET;
  std::uint16_t port = 0;
  listener() {
    plat_net_startup();   // Winsock refuses sockets before its start-up
    s = plat_tcp_socket();
    if (plat_bind_loopback(s, 0) == 1 && plat_listen(s, 4) == 1) port = plat_local_port(s);
  }
  ~listener() { plat_closesocket(s); }
};

TEST(PlatConnect, only_dotted_decimal_ipv4_connects) {
  listener l;
  ASSERT_NE(l.port, 0);
  const struct { const char *address; int result; } cases[] = {
      {"127.0.0.1", 1},
      {"localhost", 0},     // host names are not looked up
      {"127.1", 0},         // no shorthand forms
      {"256.0.0.1", 0},     // a place above 255
      {"127.0.0.1 ", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const auto &c : cases) {
    plat_socket s = plat_tcp_socket();
    ASSERT_NE(s, PLAT_INVALID_SOCKET);
    EXPECT_EQ(plat_connect(s, c.address, l.port), c.result) << (c.address ? c.address : "(null)");
    plat_closesocket(s);
  }
}

TEST(PlatConnect, no_listener_fails) {
  const std::uint16_t port = loopback_free_port();
  ASSERT_NE(port, 0);
  plat_socket s = plat_tcp_socket();
  EXPECT_EQ(plat_connect(s, "127.0.0.1", port), 0);
  plat_closesocket(s);
}

TEST(PlatListener, port_of_a_just_closed_connection_can_listen_again) {
  loopback_pair pair;
  ASSERT_TRUE(loopback_open(&pair));
  const std::uint16_t port = plat_local_port(pair.b);
  ASSERT_NE(port, 0);
  // The accepting side closes first, so its end of the connection lingers.
  loopback_close_b(&pair);
  loopback_close_a(&pair);
  plat_socket s = plat_tcp_socket();
  EXPECT_EQ(plat_bind_loopback(s, port), 1);
  EXPECT_EQ(plat_listen(s, 1), 1);
  plat_closesocket(s);
}

}  // namespace
