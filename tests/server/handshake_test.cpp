// 'C', 'L' and 'M': the challenge, the session IVs at both ends, login and
// model refusals.
#include <cstring>

#include "cipher/cbc.h"
#include "common/keys.h"
#include "server/run.h"
#include "server/session_state.h"
#include "server/state.h"
#include "support/server_fixture.h"

namespace {

class Handshake : public served_test {
 protected:
  // The server's record of the connection being served.
  const crypto_record &server_cip() { return server_run_context()->cip; }
  bool at_state(session_state s) {
    return wait_for([&] { return server_cip().state == s; });
  }
};

}  // namespace

TEST_F(Handshake, the_c_reply_is_48_plain_bytes_with_the_challenge) {
  start();
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_send_header(&c, 'C', 0, 0));
  std::uint8_t reply[48];
  ASSERT_TRUE(tc_recv_bytes(&c, reply, sizeof reply));
  EXPECT_EQ(reply[0], 0x55);
  EXPECT_EQ(reply[1], 0xAA);
  EXPECT_EQ(reply[2], 'o');
  EXPECT_EQ(reply[3], static_cast<std::uint8_t>('o' ^ 0xFF));
  std::uint32_t len1 = 0;
  std::uint32_t len2 = 0;
  std::memcpy(&len1, reply + 4, 4);
  std::memcpy(&len2, reply + 8, 4);
  EXPECT_EQ(len1, 4u);
  EXPECT_EQ(len2, 16u);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(reply[i], 0) << i;
  ASSERT_TRUE(at_state(SESSION_CHALLENGED));
  EXPECT_EQ(std::memcmp(reply + 32, server_cip().challenge, 16), 0);
  EXPECT_FALSE(tc_pending(&c, 200));
  tc_close(&c);
}

TEST_F(Handshake, both_ends_hold_the_same_session_iv_and_connections_differ) {
  start();
  std::uint8_t first_challenge[16];
  std::uint8_t first_iv[16];
  for (int round = 0; round < 2; ++round) {
    test_client c;
    ASSERT_TRUE(tc_connect(&c, port));
    ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
    ASSERT_TRUE(at_state(SESSION_CHALLENGED));
    EXPECT_EQ(std::memcmp(c.xp.cip.session_iv, server_cip().session_iv, 16), 0);
    EXPECT_EQ(std::memcmp(server_cip().running_iv, server_cip().session_iv, 16), 0);
    // The session IV is the challenge enciphered as one block.
    key_table key;
    derive_deployment_key(&key, TEST_LOGIN, static_cast<std::int32_t>(std::strlen(TEST_LOGIN)), TEST_PASSWORD,
                          static_cast<std::int32_t>(std::strlen(TEST_PASSWORD)));
    std::uint8_t block[16];
    std::memcpy(block, server_cip().challenge, 16);
    std::uint8_t iv[16] = {};
    camellia_encrypt_block(256, block, &key, iv);
    EXPECT_EQ(std::memcmp(iv, server_cip().session_iv, 16), 0);
    if (round == 0) {
      std::memcpy(first_challenge, c.xp.cip.challenge, 16);
      std::memcpy(first_iv, c.xp.cip.session_iv, 16);
    } else {
      EXPECT_NE(std::memcmp(first_challenge, c.xp.cip.challenge, 16), 0);
      EXPECT_NE(std::memcmp(first_iv, c.xp.cip.session_iv, 16), 0);
    }
    EXPECT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
    tc_close(&c);
    ASSERT_TRUE(wait_idle());
  }
}

TEST_F(Handshake, a_c_that_declares_parts_ends_the_connection_unread) {
  start();
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_send_header(&c, 'C', 16, 0));
  EXPECT_TRUE(tc_wait_closed(&c));
  EXPECT_EQ(server_state.last_error & 0xFFFF0000u, CLASS_CONNECT);
  tc_close(&c);
}

TEST_F(Handshake, login_refusals_keep_the_session_for_another_try) {
  start();
  struct login_case {
    const char *what;
    std::string login;
    std::string password;
  };
  const login_case refused[] = {
      {"wrong password", TEST_LOGIN, "nope"},
      {"wrong login", "someone", TEST_PASSWORD},
      {"login of 33 bytes", std::string(TEST_LOGIN) + std::string(33 - std::strlen(TEST_LOGIN), 'x'), TEST_PASSWORD},
      {"empty texts", "", ""},
  };
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
  for (const auto &lc : refused) {
    SCOPED_TRACE(lc.what);
    EXPECT_EQ(tc_request(&c, 'L', lc.login.data(), static_cast<std::uint32_t>(lc.login.size()), lc.password.data(),
                         static_cast<std::uint32_t>(lc.password.size())),
              'n');
    EXPECT_EQ(c.err, 0x01020008u);
    EXPECT_TRUE(error_word_becomes(0x01020008u));
    EXPECT_EQ(server_cip().state, SESSION_CHALLENGED);
  }
  // A zero byte ends the received text.
  const std::string padded_login = std::string(TEST_LOGIN) + std::string("\0junk", 5);
  EXPECT_EQ(tc_request(&c, 'L', padded_login.data(), static_cast<std::uint32_t>(padded_login.size()), TEST_PASSWORD,
                       static_cast<std::uint32_t>(std::strlen(TEST_PASSWORD))),
            'o');
  EXPECT_TRUE(at_state(SESSION_READY));
  tc_close(&c);
}

TEST_F(Handshake, any_request_but_l_after_a_refused_login_ends_the_connection) {
  start();
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
  EXPECT_EQ(tc_login(&c, TEST_LOGIN, "bad"), 'n');
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, "a", &got), 0);
  EXPECT_EQ(server_state.last_error, CLASS_GET);
  tc_close(&c);
}

TEST_F(Handshake, an_empty_password_matches_an_empty_part) {
  ASSERT_EQ(server_account("solo", ""), 1);
  start();
  test_client c;
  EXPECT_TRUE(tc_open(&c, port, "solo", ""));
  tc_close(&c);
}

TEST_F(Handshake, the_model_step_folds_the_model_into_the_iv) {
  struct model_case {
    const char *model;
  };
  const model_case cases[] = {{"KVT90-A"}, {""}, {"ABCDEFGHIJKLMNOPQRST"}};
  for (const auto &mc : cases) {
    SCOPED_TRACE(mc.model);
    start(mc.model);
    test_client c;
    ASSERT_TRUE(tc_connect(&c, port));
    ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
    ASSERT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
    ASSERT_TRUE(at_state(SESSION_LOGGED_IN));
    std::uint8_t expected[16];
    std::memcpy(expected, server_cip().challenge, 16);
    const std::size_t n = std::strlen(mc.model);
    for (std::size_t j = 0; j < n; ++j) expected[j % 16] ^= static_cast<std::uint8_t>(mc.model[j]);
    std::uint8_t iv_before[16];
    std::memcpy(iv_before, server_cip().session_iv, 16);

    ASSERT_EQ(tc_model(&c, mc.model), 'o');
    ASSERT_TRUE(at_state(SESSION_READY));
    EXPECT_EQ(std::memcmp(server_cip().challenge, expected, 16), 0);
    EXPECT_EQ(std::memcmp(c.xp.cip.session_iv, server_cip().session_iv, 16), 0);
    EXPECT_EQ(std::memcmp(iv_before, server_cip().session_iv, 16) == 0, n == 0);
    // The next request goes under the new IV.
    std::vector<std::uint8_t> got;
    EXPECT_EQ(tc_get(&c, "missing", &got), 'n');
    EXPECT_EQ(c.err, 0x01030012u);
    tc_close(&c);
    stop();
  }
}

TEST_F(Handshake, a_refused_model_keeps_state_and_iv) {
  start("KVT90-A");
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
  ASSERT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
  for (const char *wrong : {"KVT4-A", "KVT90-B", ""}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(tc_model(&c, wrong), 'n');
    EXPECT_EQ(c.err, 0x010C0008u);
    EXPECT_TRUE(error_word_becomes(0x010C0008u));
    EXPECT_EQ(server_cip().state, SESSION_LOGGED_IN);
  }
  EXPECT_EQ(tc_model(&c, "KVT90-A"), 'o');
  EXPECT_TRUE(at_state(SESSION_READY));
  tc_close(&c);
}

TEST_F(Handshake, without_a_model_m_ends_the_connection) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  EXPECT_EQ(tc_model(&c, "KVT90-A"), 0);
  EXPECT_EQ(server_state.last_error, CLASS_MODEL);
  tc_close(&c);
}

TEST_F(Handshake, other_credentials_fail_the_first_enciphered_header) {
  start();
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, "other"));
  EXPECT_EQ(tc_login(&c, TEST_LOGIN, "other"), 0);
  EXPECT_TRUE(tc_wait_closed(&c));
  tc_close(&c);
}
