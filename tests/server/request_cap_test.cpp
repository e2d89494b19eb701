// The device's cap on the parts it reads whole: a request whose parts reach
// the cap exactly is read and answered; one block more ends the connection
// with the letter's class and the receive-failure reason, before any part is
// read and without a reply.
#include <string>

#include "server/handlers.h"
#include "server/session_state.h"
#include "server/state.h"
#include "support/server_fixture.h"

namespace {

// The figure peers can count on: 64 KiB of padded parts per request.
constexpr std::uint32_t kRequestCap = 64 * 1024;
constexpr const char *kModel = "KVT90-A";

struct cap_case {
  std::uint8_t letter;
  session_state state;      // the state in which the letter is served
  error_code above_code;    // what the device keeps when the parts are too large
};

// Every letter whose parts are read whole ('P' its path; its data streams).
const cap_case cases[] = {
    {'L', SESSION_CHALLENGED, CLASS_LOGIN | E_SERVER_RECV},
    {'M', SESSION_LOGGED_IN, CLASS_MODEL | E_SERVER_RECV},
    {'G', SESSION_READY, CLASS_GET | E_SERVER_RECV},
    {'P', SESSION_READY, CLASS_PUT | E_SERVER_RECV},
    {'D', SESSION_READY, CODE_REMOTE | CLASS_DELETE | E_SERVER_RECV},
    {'F', SESSION_READY, CODE_REMOTE | CLASS_DELETE | E_SERVER_RECV},
    {'R', SESSION_READY, CODE_REMOTE | CLASS_READ | E_SERVER_RECV},
    {'U', SESSION_READY, CODE_REMOTE | CLASS_USER | E_SERVER_RECV},
    {'W', SESSION_READY, CLASS_WRITE | E_SERVER_RECV},
};

// Lengths whose padded sizes add up to the cap, or to one block more. The
// raw lengths stay below the cap either way, so only the padded sum decides;
// both parts count, except for 'P', whose part 2 is the streamed file.
struct lengths {
  std::uint32_t len1, len2;
};
lengths at_cap(std::uint8_t letter) {
  if (letter == 'P') return {kRequestCap - 7, 0};
  return {kRequestCap - 20, 9};
}
lengths above_cap(std::uint8_t letter) {
  if (letter == 'P') return {kRequestCap + 1, 0};
  return {kRequestCap - 20, 17};
}

class RequestCap : public served_test {
 protected:
  bool reach(test_client *c, session_state state) {
    if (!tc_connect(c, port) || !tc_handshake(c, TEST_LOGIN, TEST_PASSWORD)) return false;
    if (state >= SESSION_LOGGED_IN && tc_login(c, TEST_LOGIN, TEST_PASSWORD) != 'o') return false;
    return state < SESSION_READY || tc_model(c, kModel) == 'o';
  }
};

// The connection ends before the device sends a single byte.
bool closed_unanswered(test_client *c) {
  if (plat_wait_readable(c->xp.socket, 10, 0) != PLAT_WAIT_READY) return false;
  std::uint8_t byte = 0;
  return plat_recv(c->xp.socket, &byte, 1) <= 0;
}

TEST_F(RequestCap, parts_up_to_the_cap_are_answered_one_block_more_ends_the_connection) {
  EXPECT_EQ(SERVER_REQUEST_CAP, kRequestCap);
  // A device that read the parts would wait longer than the test looks (10 s),
  // and still end the connection in time for the test to end.
  server_recv_timeout = 15000;
  start(kModel);
  for (const cap_case &k : cases) {
    SCOPED_TRACE(testing::Message() << "letter " << k.letter);
    {
      SCOPED_TRACE("at the cap");
      const lengths n = at_cap(k.letter);
      const std::string p1(n.len1, 'a'), p2(n.len2, 'b');
      test_client c;
      ASSERT_TRUE(reach(&c, k.state));
      const char reply = tc_request(&c, k.letter, p1.data(), n.len1, p2.data(), n.len2);
      EXPECT_TRUE(reply == 'o' || reply == 'n') << static_cast<int>(reply);
      tc_close(&c);
      ASSERT_TRUE(wait_idle());
      // A 'U' that was answered changed the account for the next connection:
      // an empty connection takes that one, the rest use the test's again.
      ASSERT_EQ(server_account(TEST_LOGIN, TEST_PASSWORD), 1);
      test_client spent;
      ASSERT_TRUE(tc_connect(&spent, port));
      tc_close(&spent);
    }
    {
      SCOPED_TRACE("one block above the cap");
      const lengths n = above_cap(k.letter);
      test_client c;
      ASSERT_TRUE(reach(&c, k.state));
      server_state.last_error = 0;
      // The header alone: the parts never come.
      ASSERT_TRUE(tc_send_header(&c, k.letter, n.len1, n.len2));
      ASSERT_TRUE(closed_unanswered(&c)) << "the device did not close the connection unanswered within 10 s";
      EXPECT_EQ(server_state.last_error, k.above_code) << std::hex << server_state.last_error;
      tc_close(&c);
      ASSERT_TRUE(wait_idle());
    }
  }
}

}  // namespace
