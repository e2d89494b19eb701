// The codes and failure lines of every handler when a request cannot be
// completed: what the error word holds, and the "<WORD>_ERR" line, as peers
// and logs have always seen them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "server/handlers.h"
#include "server/items.h"
#include "server/process_check.h"
#include "server/ssl_bridge.h"
#include "server/state.h"
#include "support/capture_stdout.h"
#include "support/loopback.h"
#include "support/server_fixture.h"

namespace {

std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// "<word>_ERR %x %x" as the server writes it for the code.
std::string err_line(const char *word, error_code code) {
  return std::string(word) + "_ERR " + hex(code >> 16) + " " + hex(code & 0xFFFFu) + "\r\n";
}

std::size_t count_of(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A connection whose socket takes no more bytes: every reply fails to go
// out, after a request whose parts (if any) are already in r_pac.
struct dead_connection {
  loopback_guard pair;
  connection_context xp{};

  dead_connection() {
    loopback_close_a(&pair.pair);
    plat_shutdown(pair.pair.b);
    xp.socket = pair.pair.b;
    error_code err = 0;
    packet_buffer_init(&xp.s_pac, &err);
    packet_buffer_init(&xp.r_pac, &err);
    std::strcpy(xp.cip.login, TEST_LOGIN);
    std::strcpy(xp.cip.password, TEST_PASSWORD);
    xp.cip.state = 5;
  }
  ~dead_connection() {
    packet_buffer_free(&xp.s_pac);
    packet_buffer_free(&xp.r_pac);
  }
  dead_connection(const dead_connection &) = delete;
  dead_connection &operator=(const dead_connection &) = delete;

  // The request as the dispatcher hands it over: header and parts received.
  void request(std::uint8_t letter, const std::string &part1, const std::vector<std::uint8_t> &part2) {
    error_code err = 0;
    ASSERT_EQ(packet_buffer_reserve(&xp.r_pac, padded(part1.size()), padded(part2.size()), &err), 1);
    packet_header *h = header_of(&xp.r_pac);
    h->letter = letter;
    h->len1 = static_cast<std::uint32_t>(part1.size());
    h->len2 = static_cast<std::uint32_t>(part2.size());
    if (!part1.empty()) std::memcpy(xp.r_pac.part1, part1.data(), part1.size());
    if (!part2.empty()) std::memcpy(xp.r_pac.part2, part2.data(), part2.size());
  }
};

class FailureCodes : public served_test {};

}  // namespace

// Every handler whose reply ('o' or 'n') cannot be sent: the connection
// ends with the send failure (17) under the class the handler adds, with
// the device bit for some of them and no class at all for CNG.
TEST_F(FailureCodes, a_reply_that_cannot_be_sent_ends_with_the_handlers_code_and_line) {
  const std::string app_name = [] {
    char path[1024] = {};
    EXPECT_EQ(plat_host_exe_path(path, sizeof path), 1);
    std::string p = path;
    return p.substr(p.find_last_of("\\/") + 1);
  }();
  const std::vector<std::uint8_t> good_timeout = {0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0};
  struct row {
    const char *what;
    server_handler handler;
    std::uint8_t letter;
    std::string part1;
    std::vector<std::uint8_t> part2;
    bool app_runs;
    error_code code;
    const char *word;
    bool no_root = false;   // the handler refuses every path
  };
  // Handlers that receive their parts themselves get none: the dead socket
  // would fail the receive first.
  const row rows[] = {
      {"'C' challenge", server_cmd_connect, 'C', "", {}, true, 0x00010011, "CONNECT"},
      {"'L' refused", server_cmd_login, 'L', "", {}, true, 0x00020011, "LOGIN"},
      {"'M' refused", server_cmd_model, 'M', "", {}, true, 0x000C0011, "MODEL"},
      {"'G' refused", server_cmd_get, 'G', "", {}, true, 0x00030011, "GET"},
      {"'P' refused", server_cmd_put, 'P', "", {}, true, 0x00040011, "PUT"},
      {"'D' whole root", server_cmd_delete, 'D', "", {}, true, 0x01080011, "DEL"},
      {"'F' refused", server_cmd_delete, 'F', "", {}, true, 0x01080011, "DEL", true},
      {"'R' unknown item", server_cmd_read, 'R', "", {}, true, 0x010B0011, "READ"},
      {"'W' unknown item", server_cmd_write, 'W', "", {}, true, 0x000A0011, "WRITE"},
      {"'V'", server_read_version, 'V', "", {}, true, 0x01050011, "VERSION"},
      {"MODELCODE", server_read_modelcode, 'R', "MODELCODE", {}, true, 0x010B0011, "MODELCODE"},
      {"TIMEOUT set", server_write_timeout, 'W', "TIMEOUT", good_timeout, true, 0x01070011, "TOUT"},
      {"TIMEOUT refused", server_write_timeout, 'W', "TIMEOUT", {1, 0, 0, 0}, true, 0x01070011, "TOUT"},
      {"CNG counted", server_write_cng, 'W', "CNG", {}, true, 0x00000011, "CNG"},
      {"CNG refused", server_write_cng, 'W', "CNG", {}, false, 0x00000011, "CNG"},
      {"SSL refused", server_write_ssl, 'W', "SSL", {}, false, 0x000A0011, "SSL"},
      // Last: an accepted empty account would change the account.
      {"'U' refused", server_cmd_user, 'U', "", {}, true, 0x01090011, "USER"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    device_app_name = r.app_runs ? app_name.c_str() : "no-such-program-7d41e0.exe";
    dead_connection dc;
    std::strcpy(dc.xp.model_text, "KVT4-A");
    dc.xp.model = dc.xp.model_text;
    dc.request(r.letter, r.part1, r.part2);
    const std::string root = server_state.root;
    if (r.no_root) server_state.root[0] = '\0';
    const unsigned char cng_before = server_state.cng_count.load();
    error_code err = 0x00AB00CD;   // whatever an earlier request left
    capture_stdout out;
    EXPECT_EQ(r.handler(&dc.xp, &err), HANDLER_FAILED);
    const std::string text = out.finish();
    std::strcpy(server_state.root, root.c_str());
    EXPECT_EQ(err, r.code);
    EXPECT_NE(text.find(err_line(r.word, r.code)), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "_ERR "), 1u) << text;
    EXPECT_EQ(server_state.cng_count.load(), cng_before) << "a notice counts only once its reply went out";
  }
  device_app_name = "KVT.exe";
}

// A client that closes while the handler receives the request's parts: the
// receive fails with 25 (15 for a 'C' that declares parts), the handler adds
// its class (and for some the device bit), writes its line, and the
// dispatcher's tail follows with the letter and the code in decimal.
TEST_F(FailureCodes, a_request_cut_short_ends_with_the_handlers_line_then_the_tail) {
  struct row {
    const char *model;   // configured for the run; state 4 needs one
    int state;
    std::uint8_t letter;
    error_code code;
    const char *word;
  };
  const row rows[] = {
      {nullptr, 2, 'C', 0x0001000F, "CONNECT"}, {nullptr, 3, 'L', 0x00020019, "LOGIN"},
      {"KVT4-A", 4, 'M', 0x000C0019, "MODEL"},  {"KVT4-A", 4, 'R', 0x010B0019, "READ"},
      {nullptr, 5, 'R', 0x010B0019, "READ"},    {nullptr, 5, 'G', 0x00030019, "GET"},
      {nullptr, 5, 'P', 0x00040019, "PUT"},     {nullptr, 5, 'U', 0x01090019, "USER"},
      {nullptr, 5, 'D', 0x01080019, "DEL"},     {nullptr, 5, 'F', 0x01080019, "DEL"},
      {nullptr, 5, 'W', 0x000A0019, "WRITE"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "state " << r.state << " letter " << r.letter);
    start(r.model);
    capture_stdout out;
    test_client c;
    ASSERT_TRUE(tc_connect(&c, port));
    if (r.state >= 3) {
      ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
    }
    if (r.state >= 4) {
      ASSERT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
    }
    ASSERT_TRUE(wait_for([&] { return server_run_context()->cip.state == r.state; }));
    ASSERT_TRUE(tc_send_header(&c, r.letter, 16, 0));   // plain in state 2
    tc_close(&c);
    ASSERT_TRUE(wait_idle());
    const std::string text = out.finish();
    EXPECT_EQ(server_state.last_error, r.code);
    const std::string tail = err_line(r.word, r.code) + "\r\nDECODE_ERROR " + static_cast<char>(r.letter) + " e[" +
                             std::to_string(r.code) + "]\r\n";
    EXPECT_NE(text.find(tail), std::string::npos) << text;
    EXPECT_EQ(count_of(text, "_ERR "), 1u) << text;
    stop();
  }
}
