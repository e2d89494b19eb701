// The opening of a connection ('C', 'L' and the model step) has one deadline
// in all, so that a peer that drips bytes cannot hold the single connection;
// once the session is ready, each wait has its own limit again.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cipher/cbc.h"
#include "common/handshake.h"
#include "server/handlers.h"
#include "server/session_state.h"
#include "server/state.h"
#include "support/capture_stdout.h"
#include "support/server_fixture.h"

namespace {

constexpr const char *MODEL = "KVT90-A";
// The opening's deadline in the tests that cut it (ms).
constexpr int DEADLINE_MS = 1000;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

using wait_clock = std::chrono::steady_clock;

// One request as it goes on the wire: plain before the handshake, else one
// chain from the client's session IV.
std::vector<std::uint8_t> wire_request(test_client *c, std::uint8_t letter, const std::string &p1,
                                       const std::string &p2 = "") {
  const std::size_t n1 = padded(p1.size());
  const std::size_t n2 = padded(p2.size());
  std::vector<std::uint8_t> bytes(HEADER_SIZE + n1 + n2, 0);
  packet_header h{};
  h.magic = MAGIC_TO_SERVER;
  h.letter = letter;
  h.complement = static_cast<std::uint8_t>(letter ^ 0xFF);
  h.len1 = static_cast<std::uint32_t>(p1.size());
  h.len2 = static_cast<std::uint32_t>(p2.size());
  std::memcpy(bytes.data(), &h, sizeof h);
  std::memcpy(bytes.data() + HEADER_SIZE, p1.data(), p1.size());
  std::memcpy(bytes.data() + HEADER_SIZE + n1, p2.data(), p2.size());
  if (c->enciphered) {
    std::uint8_t iv[16];
    std::memcpy(iv, c->xp.cip.session_iv, sizeof iv);
    cbc_encrypt(bytes.data(), &c->xp.cip.session_key, iv, static_cast<std::int32_t>(bytes.size()), bytes.data());
  }
  return bytes;
}

// Sends the bytes in pieces of `piece` with a pause after each; false as soon
// as the server speaks or closes before the last piece has gone.
bool drip(test_client *c, const std::vector<std::uint8_t> &bytes, std::size_t piece, int gap_ms) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    if (tc_pending(c, 0)) return false;
    if (!tc_send_bytes(c, bytes.data() + at, std::min(piece, bytes.size() - at))) return false;
    pause_ms(gap_ms);
  }
  return true;
}

// The reply letter, or 0 when the connection ended instead.
char reply_of(test_client *c) {
  if (!tc_recv_header(c)) return 0;
  const std::uint8_t letter = header_of(&c->xp.r_pac)->letter;
  if (!recv_packet_body(client_end_profile, c->xp.socket, c->enciphered ? &c->xp.cip : nullptr, &c->xp.r_pac, c->timeout_ms,
                        UINT64_MAX, &c->err))
    return letter == 'n' ? 'n' : 0;
  return static_cast<char>(letter);
}

bool send_timeouts(test_client *c, std::uint32_t send_ms, std::uint32_t recv_ms) {
  std::uint8_t words[8];
  std::memcpy(words, &send_ms, 4);
  std::memcpy(words + 4, &recv_ms, 4);
  return tc_request(c, 'W', "TIMEOUT", 7, words, 8) == 'o';
}

class Opening : public served_test {
 protected:
  void TearDown() override {
    served_test::TearDown();
    server_opening_cap_ms = 120000;
  }

  // After a cut: the connection was closed at the deadline, `deadline_ms`
  // after it was made, the run waits for the next client and serves it. The
  // margins are wide: they bound when the cut came, they measure no speed.
  void expect_cut_and_next_served(test_client *c, wait_clock::time_point connected, int deadline_ms) {
    EXPECT_TRUE(tc_wait_closed(c));
    const auto cut_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(wait_clock::now() - connected).count();
    EXPECT_GE(cut_ms, deadline_ms - 500) << "the connection was cut before the deadline of " << deadline_ms << " ms";
    EXPECT_LE(cut_ms, deadline_ms + 2500) << "the connection was not cut at the deadline of " << deadline_ms << " ms";
    tc_close(c);
    ASSERT_TRUE(wait_idle());
    test_client next;
    EXPECT_TRUE(open(&next, server_state.model));
    tc_close(&next);
  }
};

// Each script drips one step of an opening, every piece well within the
// per-wait limit of 1 s, for longer in all than that limit; it returns true
// when the dripped step was answered.
struct cut_case {
  const char *name;
  const char *model;
  std::function<bool(test_client *)> script;
  error_code code;        // what the cut leaves in the error word
  const char *trace;      // the end of the connection's trace
};

const cut_case cut_cases[] = {
    {"c_header", nullptr,
     [](test_client *c) {
       return drip(c, wire_request(c, 'C', ""), 1, 150) && reply_of(c) == 'o';
     },
     E_RECV_TIMEOUT, " e[24]\r\n\r\nTCP_CLOSE_SOCK\r\n\r\nTCP_CLOSE\r\n"},
    {"l_header", nullptr,
     [](test_client *c) {
       return tc_handshake(c, TEST_LOGIN, TEST_PASSWORD) &&
              drip(c, wire_request(c, 'L', TEST_LOGIN, TEST_PASSWORD), 1, 150) && reply_of(c) == 'o';
     },
     E_RECV_TIMEOUT, " e[24]\r\n\r\nTCP_CLOSE_SOCK\r\n\r\nTCP_CLOSE\r\n"},
    {"l_body", nullptr,
     [](test_client *c) {
       if (!tc_handshake(c, TEST_LOGIN, TEST_PASSWORD)) return false;
       const auto bytes = wire_request(c, 'L', TEST_LOGIN, TEST_PASSWORD);
       if (!tc_send_bytes(c, bytes.data(), HEADER_SIZE)) return false;
       return drip(c, std::vector<std::uint8_t>(bytes.begin() + HEADER_SIZE, bytes.end()), 1, 150) &&
              reply_of(c) == 'o';
     },
     CLASS_LOGIN | E_RECV_TIMEOUT, "LOGIN_ERR 2 18\r\n\r\nDECODE_ERROR L e[131096]\r\n\r\nTCP_CLOSE_SOCK\r\n"},
    {"m_header", MODEL,
     [](test_client *c) {
       return tc_handshake(c, TEST_LOGIN, TEST_PASSWORD) && tc_login(c, TEST_LOGIN, TEST_PASSWORD) == 'o' &&
              drip(c, wire_request(c, 'M', MODEL), 1, 150) && reply_of(c) == 'o';
     },
     E_RECV_TIMEOUT, " e[24]\r\n\r\nTCP_CLOSE_SOCK\r\n\r\nTCP_CLOSE\r\n"},
    // Whole guesses of the password, each just within the limit of the wait
    // for the next request: the wait before a request counts too.
    {"refused_logins", nullptr,
     [](test_client *c) {
       if (!tc_handshake(c, TEST_LOGIN, TEST_PASSWORD)) return false;
       for (int guess = 0; guess < 8; ++guess) {
         pause_ms(400);
         if (tc_pending(c, 0) || tc_login(c, TEST_LOGIN, "guess") != 'n') return false;
       }
       return true;
     },
     CODE_REMOTE | CLASS_LOGIN | E_REFUSED, "SERVER_RECV L\r\nTCP_CLOSE_SOCK\r\n\r\nTCP_CLOSE\r\n"},
};

}  // namespace

TEST_F(Opening, a_dripping_peer_is_cut_at_the_deadline) {
  for (const auto &cc : cut_cases) {
    SCOPED_TRACE(cc.name);
    server_recv_timeout = DEADLINE_MS;
    start(cc.model);
    capture_stdout out;
    test_client c;
    const auto connected = wait_clock::now();
    ASSERT_TRUE(tc_connect(&c, port));
    EXPECT_FALSE(cc.script(&c));
    expect_cut_and_next_served(&c, connected, DEADLINE_MS);
    const std::string text = out.finish();
    // The trace of the cut connection ends before the next one's first request.
    const std::string cut = text.substr(0, text.find("SERVER_RECV C", text.find("TCP_CLOSE\r\n")));
    EXPECT_NE(cut.find(cc.trace), std::string::npos) << cut;
    stop();
    EXPECT_EQ(server_state.last_error, cc.code);
  }
}

// A session that set a longer or an unlimited receive word leaves the next
// opening under the cap.
TEST_F(Opening, the_cap_holds_whatever_receive_word_a_session_set) {
  server_opening_cap_ms = DEADLINE_MS;
  for (const std::uint32_t recv_word : {0xFFFFFFFFu, 600000u}) {
    SCOPED_TRACE(recv_word);
    start();
    test_client setter;
    ASSERT_TRUE(open(&setter));
    ASSERT_TRUE(send_timeouts(&setter, 120000, recv_word));
    tc_close(&setter);
    ASSERT_TRUE(wait_idle());

    test_client c;
    const auto connected = wait_clock::now();
    ASSERT_TRUE(tc_connect(&c, port));
    EXPECT_FALSE(drip(&c, wire_request(&c, 'C', ""), 1, 150) && reply_of(&c) == 'o');
    expect_cut_and_next_served(&c, connected, DEADLINE_MS);
    stop();
    EXPECT_EQ(server_state.last_error, E_RECV_TIMEOUT);
    server_recv_timeout = 120000;
  }
}

// An opening in slow pieces that ends within the deadline is served; after
// it, pauses that add up to more than the deadline still keep the session.
TEST_F(Opening, a_slow_opening_within_the_deadline_and_a_slow_session_after_it_are_served) {
  for (const char *model : {static_cast<const char *>(nullptr), MODEL}) {
    SCOPED_TRACE(model == nullptr ? "no model" : model);
    server_recv_timeout = 1500;
    write_bytes(root() / "f.bin", pattern_bytes(40));
    start(model);
    test_client c;
    ASSERT_TRUE(tc_connect(&c, port));
    std::strcpy(c.xp.cip.login, TEST_LOGIN);
    std::strcpy(c.xp.cip.password, TEST_PASSWORD);
    ASSERT_TRUE(drip(&c, wire_request(&c, 'C', ""), 4, 60));
    ASSERT_EQ(reply_of(&c), 'o');
    ASSERT_EQ(header_of(&c.xp.r_pac)->len2, 16u);
    std::memcpy(c.xp.cip.challenge, c.xp.r_pac.part2, 16);
    // The handshake arithmetic is the same at both ends.
    ASSERT_EQ(session_keys_from_challenge(&c.xp.cip), 1);
    c.enciphered = true;
    ASSERT_TRUE(drip(&c, wire_request(&c, 'L', TEST_LOGIN, TEST_PASSWORD), 16, 60));
    ASSERT_EQ(reply_of(&c), 'o');
    if (model != nullptr) {
      ASSERT_TRUE(drip(&c, wire_request(&c, 'M', model), 8, 60));
      ASSERT_EQ(reply_of(&c), 'o');
      ASSERT_EQ(session_model_step(&c.xp.cip, model), 1);
    }
    ASSERT_TRUE(wait_for([] { return server_run_context()->cip.state == SESSION_READY; }));

    const std::string path = "f.bin";
    for (int round = 0; round < 2; ++round) {
      pause_ms(700);
      ASSERT_TRUE(drip(&c, wire_request(&c, 'G', path), 16, 200)) << round;
      ASSERT_TRUE(tc_recv_header(&c)) << round;
      ASSERT_EQ(header_of(&c.xp.r_pac)->letter, 'o') << round;
      ASSERT_TRUE(tc_recv_raw(&c, 40)) << round;
      EXPECT_EQ(std::vector<std::uint8_t>(c.xp.r_pac.part1, c.xp.r_pac.part1 + 40), pattern_bytes(40));
    }
    tc_close(&c);
    stop();
  }
}
