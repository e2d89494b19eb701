// Opening a session: the stages, their failures and the abort tests.
#include <gtest/gtest.h>

#include <cstring>

#include "KVT_xfer.h"
#include "cipher/cbc.h"
#include "common/keys.h"
#include "platform/platform.h"
#include "support/client_fixture.h"
#include "support/loopback.h"

namespace {

class ClientOpen : public client_test {
 protected:
  void SetUp() override {
    client_test::SetUp();
    write_bytes(root / "f.bin", pattern_bytes(100));
  }
};

TEST_F(ClientOpen, NoServerOrNoAddressIsConnectClass) {
  std::uint16_t port = loopback_free_port();
  ASSERT_NE(port, 0);
  for (const char *address : {"127.0.0.1", "localhost", "127.0.0.256", "1.2.3"}) {
    SCOPED_TRACE(address);
    ASSERT_EQ(client_init(address, port, test_login(), test_password(), local.string().c_str()), 1);
    EXPECT_EQ(client_get("f.bin"), 0);
    EXPECT_EQ(client_error(), 0x00010000u);
  }
}

TEST_F(ClientOpen, WrongPasswordFailsTheLogin) {
  ASSERT_TRUE(server.start(root, test_login(), test_password()));
  ASSERT_EQ(init_client(server.port, local, nullptr, other_password()), 1);
  EXPECT_EQ(client_get("f.bin"), 0);
  EXPECT_EQ(client_error(), 0x00020005u);
  EXPECT_FALSE(fs::exists(local / "f.bin"));
}

TEST_F(ClientOpen, ModelStage) {
  const struct { const char *server_model, *client_model; int result; error_code code; } cases[] = {
      {"KVT90-A", "KVT90-A", 1, 0},
      {"KVT90-A", "KVT4-A", 0, 0x010C0008},
      {nullptr, "KVT90-A", 0, 0x000C0005},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", 1, 0},   // wraps round the challenge
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.client_model);
    ASSERT_TRUE(server.start(root, test_login(), test_password(), c.server_model));
    ASSERT_EQ(init_client(server.port, local, c.client_model), 1);
    // The download after the model step proves both ends re-keyed alike.
    EXPECT_EQ(client_get("f.bin"), c.result);
    if (c.result == 0) EXPECT_EQ(client_error(), c.code);
    else EXPECT_EQ(read_bytes(local / "f.bin"), pattern_bytes(100));
    server.stop();
    fs::remove(local / "f.bin");
  }
}

TEST_F(ClientOpen, AbortFromTheFirstReportComesBeforeAnySocket) {
  // No server listens: a connection attempt would give 0x00010000, not 26.
  std::uint16_t port = loopback_free_port();
  ASSERT_EQ(init_client(port, local), 1);
  int abort_result = -1;
  reports().hook = [&abort_result](int v) {
    if (v == 1) abort_result = client_put_abort();
  };
  write_bytes(local / "a.bin", pattern_bytes(10));
  ASSERT_EQ(client_cb_put("a.bin", record_report), 1);
  ASSERT_TRUE(reports().wait_final());
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 4}));
  EXPECT_EQ(abort_result, 1);
  EXPECT_EQ(client_error(), 26u);
  // The session is closed: nothing is left to abort.
  EXPECT_EQ(client_put_abort(), 0);
}

TEST_F(ClientOpen, SecondSessionIsRefusedAndTheFirstGoesOn) {
  ASSERT_TRUE(server.start(root, test_login(), test_password()));
  ASSERT_EQ(init_client(server.port, local), 1);
  write_bytes(local / "a.bin", pattern_bytes(1000, 7));
  int second = -1;
  error_code second_code = 0;
  reports().hook = [&](int v) {
    if (v != 1) return;
    second = client_get("f.bin");
    second_code = client_error();
  };
  ASSERT_EQ(client_cb_put("a.bin", record_report), 1);
  ASSERT_TRUE(reports().wait_final());
  EXPECT_EQ(second, 0);
  EXPECT_EQ(second_code, 0x0001001Bu);
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 3}));
  EXPECT_EQ(read_bytes(root / "a.bin"), pattern_bytes(1000, 7));
  EXPECT_FALSE(fs::exists(local / "f.bin"));
}

TEST_F(ClientOpen, AbortWithoutABackgroundUpload) {
  ASSERT_EQ(init_client(1, local), 1);
  EXPECT_EQ(client_put_abort(), 0);
  // A finished synchronous upload clears the progress function.
  EXPECT_EQ(client_put("missing.bin"), 0);
  EXPECT_EQ(client_put_abort(), 0);
}

}  // namespace

namespace {

// A device that answers 'C' with a reply of the given shape, in plain mode,
// and then reads one enciphered request with the session it implies.
struct connect_reply {
  char letter;
  std::uint32_t len1, len2;
  error_code code;
};

TEST(ClientOpenConnectReply, ShapesOfTheChallengeReply) {
  const connect_reply cases[] = {
      {'o', 8, 16, 0x0001000F}, {'o', 4, 0, 0x00010010}, {'o', 4, 12, 0x00010006},
      {'n', 4, 0, 0x01010004},   // the device's own code, with the connect class
      {'o', 4, 32, 0x00020005},  // the first 16 bytes are the challenge: the login is readable, then the device hangs up
  };
  temp_dir tmp;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.len1) + "/" + std::to_string(c.len2));
    fake_server fake;
    ASSERT_TRUE(fake.listen());
    bool login_read = false;
    fake.run_unopened([&](connection_context *c_xp) {
      connection_context &xp = *c_xp;
      error_code e = 0;
      if (recv_packet_header(server_end_profile, xp.socket, nullptr, &xp.r_pac, 30000, &e)) {
        packet_header *h = header_of(&xp.s_pac);
        h->letter = static_cast<std::uint8_t>(c.letter);
        h->len1 = c.len1;
        h->len2 = c.len2;
        packet_buffer_reserve(&xp.s_pac, padded(c.len1), padded(c.len2), &e);
        if (c.len1) std::memset(xp.s_pac.part1, 0, padded(c.len1));
        if (c.letter == 'n') std::memcpy(xp.s_pac.part1, "\x04\x00\x01\x01", 4);
        for (std::uint32_t i = 0; i < padded(c.len2); ++i) xp.s_pac.part2[i] = static_cast<std::uint8_t>(i * 3 + 1);
        send_packet_header(server_end_profile, xp.socket, nullptr, &xp.s_pac, &e);
        if (c.len1 + c.len2 != 0) {
          // The parts follow the header in the same plain message.
          socket_send_timed(server_end_profile, xp.socket, xp.s_pac.buffer + 16, padded(c.len1) + padded(c.len2), 30000, &e);
        }
        if (c.len2 == 32) {
          std::memcpy(xp.cip.challenge, xp.s_pac.part2, 16);
          derive_deployment_key(&xp.cip.session_key, xp.cip.login,
                                static_cast<std::int32_t>(std::strlen(xp.cip.login)), xp.cip.password,
                                static_cast<std::int32_t>(std::strlen(xp.cip.password)));
          std::uint8_t block[16];
          std::memcpy(block, xp.cip.challenge, 16);
          cbc_encrypt(block, &xp.cip.session_key, xp.cip.running_iv, 16, xp.cip.session_iv);
          login_read = fake_recv_request(&xp) && header_of(&xp.r_pac)->letter == 'L';
        }
      }
    });
    ASSERT_EQ(init_client(fake.port, tmp.path), 1);
    EXPECT_EQ(client_get("f.bin"), 0);
    fake.join();
    EXPECT_EQ(client_error(), c.code);
    EXPECT_EQ(login_read, c.len2 == 32);
  }
}

}  // namespace

namespace {

// The abort arrives while the challenge is on its way: the opening stops at
// its next test, before the login is sent.
TEST(ClientOpenAbort, AfterTheChallengeBeforeTheLogin) {
  temp_dir tmp;
  write_bytes(tmp.path / "a.bin", pattern_bytes(10));
  reset_reports();
  fake_server fake;
  ASSERT_TRUE(fake.listen());
  int abort_result = -1;
  bool login_arrived = false;
  fake.run_unopened([&](connection_context *c_xp) {
    connection_context &xp = *c_xp;
    error_code e = 0;
    if (recv_packet_header(server_end_profile, xp.socket, nullptr, &xp.r_pac, 30000, &e)) {
      abort_result = client_put_abort();
      packet_header *h = header_of(&xp.s_pac);
      h->len1 = 4;
      h->len2 = 16;
      packet_buffer_reserve(&xp.s_pac, 16, 16, &e);
      std::memset(xp.s_pac.part1, 0, 32);
      send_ok_reply(server_end_profile, xp.socket, nullptr, &xp.s_pac, &e);
      // Anything more than the close would be the login.
      std::uint8_t byte;
      login_arrived = plat_wait_readable(xp.socket, 30, 0) == PLAT_WAIT_READY && plat_recv(xp.socket, &byte, 1) > 0;
    }
  });
  ASSERT_EQ(init_client(fake.port, tmp.path), 1);
  ASSERT_EQ(client_cb_put("a.bin", record_report), 1);
  ASSERT_TRUE(reports().wait_final());
  fake.join();
  EXPECT_EQ(abort_result, 1);
  EXPECT_FALSE(login_arrived);
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 4}));
  EXPECT_EQ(client_error(), 26u);
  reset_reports();
}

}  // namespace
