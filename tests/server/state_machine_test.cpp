// Which letter is served in which session state, and what a refusal leaves.
#include <cstring>

#include "server/session_state.h"
#include "server/state.h"
#include "support/server_fixture.h"

namespace {

struct letter_case {
  std::uint8_t letter;
  error_code cls;
};

const letter_case known_letters[] = {
    {'C', CLASS_CONNECT}, {'L', CLASS_LOGIN}, {'M', CLASS_MODEL},
    {'G', CLASS_GET},     {'P', CLASS_PUT},   {'U', CLASS_USER},
    {'D', CLASS_DELETE},  {'F', CLASS_DELETE}, {'R', CLASS_READ},
    {'V', CLASS_VERSION}, {'W', CLASS_WRITE},
};

struct allowed_pair {
  session_state state;
  std::uint8_t letter;
};
const allowed_pair allowed[] = {
    {SESSION_CONNECTED, 'C'}, {SESSION_CHALLENGED, 'L'}, {SESSION_LOGGED_IN, 'M'}, {SESSION_LOGGED_IN, 'R'},
    {SESSION_READY, 'G'},     {SESSION_READY, 'P'},      {SESSION_READY, 'U'},     {SESSION_READY, 'D'},
    {SESSION_READY, 'F'},     {SESSION_READY, 'R'},      {SESSION_READY, 'V'},     {SESSION_READY, 'W'}};

bool is_allowed(session_state state, std::uint8_t letter) {
  for (const auto &a : allowed)
    if (a.state == state && a.letter == letter) return true;
  return false;
}

class StateMachine : public served_test {
 protected:
  // A connection brought to the given state.
  bool reach(test_client *c, session_state state) {
    if (!tc_connect(c, port)) return false;
    if (state >= SESSION_CHALLENGED && !tc_handshake(c, TEST_LOGIN, TEST_PASSWORD)) return false;
    if (state >= SESSION_LOGGED_IN && tc_login(c, TEST_LOGIN, TEST_PASSWORD) != 'o') return false;
    if (state == SESSION_READY && server_state.model != nullptr && tc_model(c, server_state.model) != 'o') return false;
    return wait_for([&] { return server_run_context()->cip.state == state; });
  }

  void letters_out_of_state(session_state state) {
    for (const auto &lc : known_letters) {
      if (is_allowed(state, lc.letter)) continue;
      SCOPED_TRACE(testing::Message() << "state " << int(state) << " letter " << lc.letter);
      test_client c;
      ASSERT_TRUE(reach(&c, state));
      server_state.last_error = 0x1234;
      ASSERT_TRUE(tc_send_header(&c, lc.letter, 0, 0));
      EXPECT_TRUE(tc_wait_closed(&c));
      EXPECT_EQ(server_state.last_error, lc.cls);
      tc_close(&c);
      ASSERT_TRUE(wait_idle());
    }
  }
};

}  // namespace

TEST_F(StateMachine, known_letters_end_the_connection_outside_their_states) {
  start();
  letters_out_of_state(SESSION_CONNECTED);
  letters_out_of_state(SESSION_CHALLENGED);
  letters_out_of_state(SESSION_READY);
}

TEST_F(StateMachine, with_a_model_only_m_follows_the_login) {
  start("KVT90-A");
  letters_out_of_state(SESSION_LOGGED_IN);
  // After the model step the session is ready.
  test_client c;
  ASSERT_TRUE(open(&c, "KVT90-A"));
  // The dispatcher moves the state once the handler's reply has gone out.
  EXPECT_TRUE(wait_for([] { return server_run_context()->cip.state == SESSION_READY; }));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, "missing.bin", &got), 'n');
  tc_close(&c);
}

TEST_F(StateMachine, unknown_letters_leave_the_error_word_and_end_the_connection) {
  start();
  const std::uint8_t unknown[] = {'X', 'Z', 'o', 0x00, 0x7F};
  for (session_state state : {SESSION_CONNECTED, SESSION_READY}) {
    for (std::uint8_t letter : unknown) {
      SCOPED_TRACE(testing::Message() << "state " << int(state) << " byte " << int(letter));
      test_client c;
      ASSERT_TRUE(reach(&c, state));
      server_state.last_error = 0x00AB0011;
      ASSERT_TRUE(tc_send_header(&c, letter, 0, 0));
      EXPECT_TRUE(tc_wait_closed(&c));
      EXPECT_EQ(server_state.last_error, 0x00AB0011u);
      tc_close(&c);
      ASSERT_TRUE(wait_idle());
    }
  }
}

TEST_F(StateMachine, a_header_that_fails_its_check_ends_the_connection) {
  start();
  struct bad_header {
    const char *what;
    std::uint8_t bytes[16];
    error_code code;
  };
  const bad_header cases[] = {
      {"reply magic", {0x55, 0xAA, 'C', 0xBC}, E_MAGIC},
      {"complement", {0xAA, 0x55, 'C', 0xBD}, E_COMPLEMENT},
  };
  for (const auto &bc : cases) {
    SCOPED_TRACE(bc.what);
    test_client c;
    ASSERT_TRUE(tc_connect(&c, port));
    ASSERT_TRUE(tc_send_bytes(&c, bc.bytes, 16));
    EXPECT_TRUE(tc_wait_closed(&c));
    EXPECT_EQ(server_state.last_error, bc.code);
    tc_close(&c);
    ASSERT_TRUE(wait_idle());
  }
  // An enciphered 'C' cannot be read in plain mode.
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  c.enciphered = true;
  ASSERT_TRUE(tc_send_header(&c, 'C', 0, 0));
  EXPECT_TRUE(tc_wait_closed(&c));
  tc_close(&c);
}

TEST_F(StateMachine, a_silent_client_loses_the_connection_and_the_next_is_served) {
  server_recv_timeout = 1000;
  start();
  test_client quiet;
  ASSERT_TRUE(tc_connect(&quiet, port));
  EXPECT_TRUE(tc_wait_closed(&quiet));
  tc_close(&quiet);
  test_client next;
  EXPECT_TRUE(open(&next));
  tc_close(&next);
}

TEST_F(StateMachine, a_client_that_closes_at_once_is_followed_by_the_next) {
  start();
  test_client gone;
  ASSERT_TRUE(tc_connect(&gone, port));
  tc_close(&gone);
  test_client next;
  EXPECT_TRUE(open(&next));
  tc_close(&next);
}

TEST_F(StateMachine, a_second_client_waits_until_the_first_is_closed) {
  start();
  test_client first;
  ASSERT_TRUE(open(&first));
  test_client second;
  ASSERT_TRUE(tc_connect(&second, port));
  ASSERT_TRUE(tc_send_header(&second, 'C', 0, 0));
  EXPECT_FALSE(tc_pending(&second, 300));
  tc_close(&first);
  // The waiting request is read as the next connection's first and answered.
  ASSERT_TRUE(tc_recv_header(&second));
  EXPECT_EQ(header_of(&second.xp.r_pac)->letter, 'o');
  tc_close(&second);
}
