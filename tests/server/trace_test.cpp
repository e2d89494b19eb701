// The trace lines that are the behaviour: the failure tail, the handlers'
// failure lines, the port line of a run, no password anywhere, and peer
// text kept on its own line.
#include <filesystem>
#include <fstream>

#include "server/state.h"
#include "support/capture_stdout.h"
#include "support/server_fixture.h"

namespace {

class TraceLines : public served_test {};

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
std::size_t count_of(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(TraceLines, a_letter_in_the_wrong_state_traces_its_class) {
  capture_stdout out;
  start();
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_send_header(&c, 'L', 0, 0));
  ASSERT_TRUE(tc_wait_closed(&c));
  tc_close(&c);
  // The client can see the close before the server has written its last lines, so the capture is
  // read after the server is idle.
  ASSERT_TRUE(wait_idle());
  const std::string text = out.finish();
  // One unbroken string, so a line written in between fails the test as well. 131072 is 0x20000: 2
  // in the upper half, nothing in the lower.
  EXPECT_NE(text.find("SERVER_RECV L\r\nDECODE_ERROR L e[131072]\r\n\r\nTCP_CLOSE_SOCK\r\n\r\nTCP_CLOSE\r\n"),
            std::string::npos)
      << text;
}

TEST_F(TraceLines, an_unknown_letter_traces_the_earlier_code) {
  capture_stdout out;
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  std::vector<std::uint8_t> got;
  ASSERT_EQ(tc_get(&c, "missing", &got), 'n');   // leaves 0x01030012 = 16973842
  ASSERT_TRUE(tc_send_header(&c, 'X', 0, 0));
  ASSERT_TRUE(tc_wait_closed(&c));
  tc_close(&c);
  const std::string text = out.finish();
  // The match stops before the socket lines, as this test waits for the close that the client sees
  // and not for an idle server.
  EXPECT_NE(text.find("SERVER_RECV X\r\nDECODE_ERROR X e[16973842]\r\n\r\n"), std::string::npos) << text;
  // A refusal that was sent writes no failure line.
  EXPECT_EQ(text.find("GET_ERR"), std::string::npos) << text;
}

TEST_F(TraceLines, a_broken_upload_traces_put_err_then_the_tail) {
  capture_stdout out;
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  // Announces a 5-byte path and 1000 data bytes; the path is sent, the data never is.
  ASSERT_TRUE(tc_send_header(&c, 'P', 5, 1000));
  ASSERT_TRUE(tc_send_raw(&c, "a.bin", 5));
  tc_close(&c);
  ASSERT_TRUE(wait_idle());
  const std::string text = out.finish();
  // 25 (0x19): the peer closed during the data.
  EXPECT_NE(text.find("PUT_ERR 4 19\r\n\r\nDECODE_ERROR P e[262169]\r\n\r\n"), std::string::npos) << text;
}

TEST_F(TraceLines, the_port_is_traced_once_per_run) {
  capture_stdout out;
  start();
  for (int i = 0; i < 2; ++i) {
    test_client c;
    ASSERT_TRUE(open(&c));
    tc_close(&c);
    ASSERT_TRUE(wait_idle());
  }
  // The run is ended before the capture, so a port line written during shutdown would be counted
  // too.
  stop();
  const std::string text = out.finish();
  EXPECT_EQ(count_of(text, "VANDREL_PORT " + std::to_string(port) + "\r\n"), 1u) << text;
  // Counted without the number, so a second line that names another port also fails.
  EXPECT_EQ(count_of(text, "VANDREL_PORT"), 1u) << text;
}

TEST_F(TraceLines, no_password_reaches_the_trace) {
  // The capture begins before the account calls, because their trace lines are checked as well.
  capture_stdout out;
  ASSERT_EQ(server_account("tracer", "PW-never-seen"), 1);
  // The call with null names has to succeed and leave the account usable: the login below still
  // relies on "tracer".
  ASSERT_EQ(server_account(nullptr, nullptr), 1);
  start();
  test_client c;
  ASSERT_TRUE(tc_open(&c, port, "tracer", "PW-never-seen"));
  EXPECT_EQ(tc_login(&c, "tracer", "PW-never-seen"), 0);   // 'L' in a ready session ends it
  tc_close(&c);
  ASSERT_TRUE(wait_idle());
  const std::string text = out.finish();
  // These three lines must be present first; otherwise an empty capture would pass the password
  // check below.
  EXPECT_NE(text.find("SAVE_ACCOUNT "), std::string::npos) << text;
  EXPECT_NE(text.find("READ_ACCOUNT "), std::string::npos) << text;
  EXPECT_NE(text.find("USER.bin, tracer\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("PW-never-seen"), std::string::npos) << text;
}

// A name from a peer cannot forge a line: "CHANGE NOTICE 99" is what the
// device application prints for a real change notice.
TEST_F(TraceLines, a_deleted_name_with_a_line_end_stays_on_its_line) {
  const std::string name = "a\r\nCHANGE NOTICE 99\t\x01";
  std::filesystem::create_directory(root() / "d");
  {
    std::ofstream made(root() / "d" / name, std::ios::binary);
    made << "x";
  }
  // The stream above fails silently where the file system rejects such a name, so the file's
  // existence decides.
  if (!std::filesystem::exists(root() / "d" / name)) GTEST_SKIP() << "no such file name on this file system";
  capture_stdout out;
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  EXPECT_EQ(tc_request(&c, 'D', "d\\", 2, nullptr, 0), 'o');
  tc_close(&c);
  ASSERT_TRUE(wait_idle());
  const std::string text = out.finish();
  EXPECT_FALSE(std::filesystem::exists(root() / "d"));
  // The doubled backslashes are literal text: CR, LF, tab and 0x01 must each appear as \x and two
  // hex digits. The final "\r\n" is the real line end.
  EXPECT_NE(text.find("\r\nREMOVE FILE " + root_text(root()) + "d\\a\\x0d\\x0aCHANGE NOTICE 99\\x09\\x01\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\r\nCHANGE NOTICE"), std::string::npos) << text;
  EXPECT_EQ(text.find('\t'), std::string::npos) << text;
}

TEST_F(TraceLines, a_letter_that_is_a_line_end_is_traced_escaped) {
  capture_stdout out;
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  // Set once the session is open, so the number in the tail is known: 0x1234 is 4660. The unknown
  // letter must leave this word as it is.
  server_state.last_error = 0x1234;
  ASSERT_TRUE(tc_send_header(&c, '\n', 0, 0));
  ASSERT_TRUE(tc_wait_closed(&c));
  tc_close(&c);
  ASSERT_TRUE(wait_idle());
  const std::string text = out.finish();
  EXPECT_NE(text.find("\r\nSERVER_RECV \\x0a\r\nDECODE_ERROR \\x0a e[4660]\r\n\r\nTCP_CLOSE_SOCK\r\n"), std::string::npos)
      << text;
}
