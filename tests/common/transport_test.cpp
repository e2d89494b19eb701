#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cipher/camellia.h"
#include "cipher/cbc.h"
#include "common/transport.h"
#include "support/capture_stdout.h"
#include "support/ends.h"
#include "support/loopback.h"

namespace {

constexpr std::int32_t wait_ms = 20000;
constexpr std::int32_t quiet_ms = 200;
constexpr std::uint64_t no_cap = UINT64_MAX;

// One connection with both ends in this process: `a` is the client's
// socket, `b` the server's. The two records share key and session IV, as
// after a handshake.
struct Transport : ::testing::Test {
  loopback_guard lo;
  crypto_record ccip{};
  crypto_record scip{};
  packet_buffer c_s{}, c_r{}, s_s{}, s_r{};
  error_code cerr = 0;
  error_code serr = 0;

  void SetUp() override {
    ASSERT_TRUE(lo.ok);
    std::uint8_t raw[32];
    for (int i = 0; i < 32; ++i) raw[i] = static_cast<std::uint8_t>(0x30 + i);
    camellia_schedule_key(256, raw, &ccip.session_key);
    for (int i = 0; i < 16; ++i) ccip.session_iv[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    scip = ccip;
    for (packet_buffer *p : {&c_s, &c_r, &s_s, &s_r}) ASSERT_EQ(packet_buffer_init(p, &cerr), 1);
  }
  void TearDown() override {
    for (packet_buffer *p : {&c_s, &c_r, &s_s, &s_r}) packet_buffer_free(p);
  }

  plat_socket sock(const end_profile &end) const { return is_client(end) ? lo.pair.a : lo.pair.b; }
  crypto_record *cip(const end_profile &end) { return is_client(end) ? &ccip : &scip; }
  packet_buffer *sbuf(const end_profile &end) { return is_client(end) ? &c_s : &s_s; }
  packet_buffer *rbuf(const end_profile &end) { return is_client(end) ? &c_r : &s_r; }
  error_code *err(const end_profile &end) { return is_client(end) ? &cerr : &serr; }

  // Places a message with the given parts in a send buffer.
  void build(packet_buffer *pac, char letter, const std::string &part1, const std::string &part2) {
    header_of(pac)->letter = static_cast<std::uint8_t>(letter);
    header_of(pac)->len1 = static_cast<std::uint32_t>(part1.size());
    header_of(pac)->len2 = static_cast<std::uint32_t>(part2.size());
    ASSERT_EQ(packet_buffer_reserve(pac, padded(part1.size()), padded(part2.size()), &cerr), 1);
    if (!part1.empty()) std::memcpy(pac->part1, part1.data(), part1.size());
    if (!part2.empty()) std::memcpy(pac->part2, part2.data(), part2.size());
  }

  // The next n raw bytes that arrive at the socket of `end`.
  std::vector<std::uint8_t> read_raw(const end_profile &end, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    error_code e = 0;
    EXPECT_EQ(socket_recv_timed(client_end_profile, sock(end), v.data(), n, wait_ms, &e), 1);
    return v;
  }
  bool nothing_waits_at(const end_profile &end) { return socket_peek_timed(end, sock(end), quiet_ms) == 0; }

  // Deciphers wire bytes as one chain from the session IV.
  std::vector<std::uint8_t> one_chain(std::vector<std::uint8_t> v) {
    std::uint8_t iv[16];
    std::memcpy(iv, ccip.session_iv, 16);
    EXPECT_EQ(cbc_decrypt(v.data(), &ccip.session_key, iv, static_cast<std::int32_t>(v.size()), v.data()), 1);
    return v;
  }

  // A plain header written straight to the socket of `from`.
  void raw_header(const end_profile &from, std::uint16_t magic, char letter, std::uint32_t len1, std::uint32_t len2,
                  const std::vector<std::uint8_t> &body = {}) {
    packet_header h{magic, static_cast<std::uint8_t>(letter), static_cast<std::uint8_t>(letter ^ 0xFF), len1, len2, 0};
    std::vector<std::uint8_t> bytes(sizeof h);
    std::memcpy(bytes.data(), &h, sizeof h);
    bytes.insert(bytes.end(), body.begin(), body.end());
    error_code e = 0;
    ASSERT_EQ(socket_send_timed(client_end_profile, sock(from), bytes.data(), bytes.size(), wait_ms, &e), 1);
  }
};

std::uint32_t le32(const std::uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }

std::vector<std::uint8_t> bytes_of(const std::string &s, std::size_t pad_to) {
  std::vector<std::uint8_t> v(s.begin(), s.end());
  v.resize(pad_to, 0);
  return v;
}

TEST_F(Transport, empty_plain_request_is_sixteen_bytes_and_reads_no_body) {
  build(&c_s, 'C', "", "");
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, nullptr, &c_s, &cerr), 1);
  ASSERT_EQ(recv_packet_header(server_end_profile, lo.pair.b, nullptr, &s_r, wait_ms, &serr), 1);
  EXPECT_EQ(header_of(&s_r)->letter, 'C');
  EXPECT_LT(header_of(&s_r)->filler, 32768u);
  ASSERT_EQ(recv_packet_body(server_end_profile, lo.pair.b, nullptr, &s_r, wait_ms, 0, &serr), 1);
  EXPECT_EQ(s_r.part1, nullptr);
  EXPECT_TRUE(nothing_waits_at(server_end_profile));
}

TEST_F(Transport, header_fields_of_each_end_in_plain_mode) {
  build(&c_s, 'C', "", "");
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, nullptr, &c_s, &cerr), 1);
  auto w = read_raw(server_end_profile, 16);
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin(), w.begin() + 12),
            (std::vector<std::uint8_t>{0xAA, 0x55, 'C', 'C' ^ 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  build(&s_s, 'o', "abcd", "");
  ASSERT_EQ(send_ok_reply(server_end_profile, lo.pair.b, nullptr, &s_s, &serr), 1);
  w = read_raw(client_end_profile, 32);
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin(), w.begin() + 12),
            (std::vector<std::uint8_t>{0x55, 0xAA, 'o', 'o' ^ 0xFF, 4, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin() + 16, w.end()), bytes_of("abcd", 16));
  header_of(&s_s)->letter = 'G';
  header_of(&s_s)->len1 = 5;
  ASSERT_EQ(send_packet_header(server_end_profile, lo.pair.b, nullptr, &s_s, &serr), 1);
  w = read_raw(client_end_profile, 16);
  EXPECT_EQ(w[0], 0x55);
  EXPECT_EQ(w[1], 0xAA);
  EXPECT_EQ(w[3], 'G' ^ 0xFF);
  EXPECT_TRUE(nothing_waits_at(client_end_profile));
}

TEST_F(Transport, enciphered_message_is_one_chain_from_session_iv) {
  build(&c_s, 'L', "admin", "secret-12");
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  const auto plain = one_chain(read_raw(server_end_profile, 48));
  EXPECT_EQ(plain[0], 0xAA);
  EXPECT_EQ(plain[2], 'L');
  EXPECT_EQ(le32(&plain[4]), 5u);
  EXPECT_EQ(le32(&plain[8]), 9u);
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 16, plain.begin() + 32), bytes_of("admin", 16));
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 32, plain.end()), bytes_of("secret-12", 16));
  EXPECT_TRUE(nothing_waits_at(server_end_profile));
}

TEST_F(Transport, enciphered_request_and_reply_round_trip) {
  build(&c_s, 'L', "admin", std::string(40, 'p'));
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  ASSERT_EQ(recv_packet_header(server_end_profile, lo.pair.b, &scip, &s_r, wait_ms, &serr), 1);
  ASSERT_EQ(recv_packet_body(server_end_profile, lo.pair.b, &scip, &s_r, wait_ms, 16 + 48, &serr), 1);
  EXPECT_EQ(header_of(&s_r)->letter, 'L');
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s_r.part1), 5), "admin");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s_r.part2), 40), std::string(40, 'p'));
  for (int i = 40; i < 48; ++i) EXPECT_EQ(s_r.part2[i], 0);
  build(&s_s, 'x', "", "challenge-bytes!");
  ASSERT_EQ(send_ok_reply(server_end_profile, lo.pair.b, &scip, &s_s, &serr), 1);
  ASSERT_EQ(recv_packet_header(client_end_profile, lo.pair.a, &ccip, &c_r, wait_ms, &cerr), 1);
  EXPECT_EQ(header_of(&c_r)->letter, 'o');
  ASSERT_EQ(recv_packet_body(client_end_profile, lo.pair.a, &ccip, &c_r, wait_ms, no_cap, &cerr), 1);
  EXPECT_EQ(c_r.part1, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(c_r.part2), 16), "challenge-bytes!");
}

TEST_F(Transport, empty_ok_reply_body_returns_at_once) {
  build(&s_s, 'o', "", "");
  ASSERT_EQ(send_ok_reply(server_end_profile, lo.pair.b, &scip, &s_s, &serr), 1);
  ASSERT_EQ(recv_packet_header(client_end_profile, lo.pair.a, &ccip, &c_r, wait_ms, &cerr), 1);
  EXPECT_EQ(recv_packet_body(client_end_profile, lo.pair.a, &ccip, &c_r, wait_ms, 0, &cerr), 1);
}

TEST_F(Transport, server_traces_each_request_letter_client_does_not) {
  build(&c_s, 'V', "", "");
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  capture_stdout out;
  ASSERT_EQ(recv_packet_header(server_end_profile, lo.pair.b, &scip, &s_r, wait_ms, &serr), 1);
  build(&s_s, 'o', "", "");
  ASSERT_EQ(send_ok_reply(server_end_profile, lo.pair.b, &scip, &s_s, &serr), 1);
  ASSERT_EQ(recv_packet_header(client_end_profile, lo.pair.a, &ccip, &c_r, wait_ms, &cerr), 1);
  EXPECT_EQ(out.finish(), "SERVER_RECV V\r\n");
}

// A worker may seal its message outside a lock and send it later: the sealed
// bytes are the message, whatever the extent.
TEST_F(Transport, sealed_now_sent_later_reads_like_any_message) {
  build(&c_s, 'P', "name", "data-bytes");
  EXPECT_EQ(seal_message(client_end_profile, &ccip, &c_s, SEAL_HEADER, &cerr), 16u);
  build(&c_s, 'P', "name", "data-bytes");
  const std::uint64_t n = seal_message(client_end_profile, &ccip, &c_s, SEAL_WHOLE, &cerr);
  ASSERT_EQ(n, 48u);
  std::memset(ccip.running_iv, 0x33, 16);  // the chain of other work in between
  ASSERT_EQ(send_sealed(client_end_profile, lo.pair.a, &c_s, n, &cerr), 1);
  ASSERT_EQ(recv_packet_header(server_end_profile, lo.pair.b, &scip, &s_r, wait_ms, &serr), 1);
  ASSERT_EQ(recv_packet_body(server_end_profile, lo.pair.b, &scip, &s_r, wait_ms, no_cap, &serr), 1);
  EXPECT_EQ(header_of(&s_r)->letter, 'P');
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s_r.part1), 4), "name");
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s_r.part2), 10), "data-bytes");
  // More than the buffer holds is never sent.
  EXPECT_EQ(send_sealed(client_end_profile, lo.pair.a, &c_s, c_s.capacity + 16u, &cerr), 0);
  EXPECT_EQ(cerr, E_SEND);
  EXPECT_TRUE(nothing_waits_at(server_end_profile));
}

// Every road a header takes, at both ends, writes a filler of 0..32767.
TEST_F(Transport, fillers_of_every_send_road_stay_below_32768) {
  const struct {
    const char *name;
    std::function<int()> send;
    const end_profile &to;
    std::size_t wire;
  } roads[] = {
      {"request",
       [&] {
         build(&c_s, 'R', "x", "");
         return send_packet(client_end_profile, lo.pair.a, nullptr, &c_s, &cerr);
       },
       server_end_profile, 32},
      {"header alone",
       [&] {
         build(&s_s, 'o', "", "");
         return send_packet_header(server_end_profile, lo.pair.b, nullptr, &s_s, &serr);
       },
       client_end_profile, 16},
      {"ok reply",
       [&] {
         build(&s_s, 'o', "", "");
         return send_ok_reply(server_end_profile, lo.pair.b, nullptr, &s_s, &serr);
       },
       client_end_profile, 16},
      {"ng reply",
       [&] {
         serr = 0;
         return send_ng_reply(server_end_profile, lo.pair.b, nullptr, &s_s, CLASS_GET, &serr);
       },
       client_end_profile, 32},
  };
  for (const auto &r : roads) {
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(r.send(), 1) << r.name;
      const auto w = read_raw(r.to, r.wire);
      EXPECT_LT(le32(&w[12]), 32768u) << r.name;
    }
  }
}

// A header-only message, then raw blocks of 20 and 5 bytes, in either
// direction; read back in pieces and in one call.
class RawBlocks : public Transport, public ::testing::WithParamInterface<const end_profile *> {
 protected:
  const std::string d20 = "twenty-bytes-of-data";
  const std::string d5 = "five!";
  const end_profile &from() const { return *GetParam(); }
  const end_profile &to() const { return other_end(*GetParam()); }

  void send_streamed() {
    packet_buffer *pac = sbuf(from());
    header_of(pac)->letter = is_client(from()) ? 'P' : 'o';
    header_of(pac)->len1 = 25;
    header_of(pac)->len2 = 0;
    ASSERT_EQ(send_packet_header(from(), sock(from()), cip(from()), pac, err(from())), 1);
    for (const std::string *d : {&d20, &d5}) {
      ASSERT_EQ(packet_buffer_reserve(pac, padded(d->size()), 0, err(from())), 1);
      std::memcpy(pac->part1, d->data(), d->size());
      ASSERT_EQ(send_raw_blocks(from(), sock(from()), cip(from()), pac, static_cast<std::uint32_t>(d->size()),
                                err(from())),
                1);
    }
  }
  void recv_header() {
    ASSERT_EQ(recv_packet_header(to(), sock(to()), cip(to()), rbuf(to()), wait_ms, err(to())), 1);
    EXPECT_EQ(header_of(rbuf(to()))->len1, 25u);
  }
};

TEST_P(RawBlocks, wire_holds_sixteen_thirty_two_sixteen_in_one_chain) {
  send_streamed();
  const auto plain = one_chain(read_raw(to(), 64));
  EXPECT_EQ(plain[2], is_client(from()) ? 'P' : 'o');
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 16, plain.begin() + 48), bytes_of(d20, 32));
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 48, plain.end()), bytes_of(d5, 16));
  EXPECT_TRUE(nothing_waits_at(to()));
}

TEST_P(RawBlocks, read_back_in_pieces) {
  send_streamed();
  recv_header();
  packet_buffer *pac = rbuf(to());
  ASSERT_EQ(recv_raw_blocks(to(), sock(to()), cip(to()), pac, 20, wait_ms, err(to())), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(pac->part1), 20), d20);
  EXPECT_EQ(pac->part2, nullptr);
  ASSERT_EQ(recv_raw_blocks(to(), sock(to()), cip(to()), pac, 5, wait_ms, err(to())), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(pac->part1), 5), d5);
}

TEST_P(RawBlocks, read_back_in_one_call) {
  send_streamed();
  recv_header();
  packet_buffer *pac = rbuf(to());
  ASSERT_EQ(recv_raw_blocks(to(), sock(to()), cip(to()), pac, 48, wait_ms, err(to())), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(pac->part1, pac->part1 + 32), bytes_of(d20, 32));
  EXPECT_EQ(std::vector<std::uint8_t>(pac->part1 + 32, pac->part1 + 48), bytes_of(d5, 16));
}

TEST_P(RawBlocks, next_message_restarts_at_session_iv) {
  send_streamed();
  recv_header();
  ASSERT_EQ(recv_raw_blocks(to(), sock(to()), cip(to()), rbuf(to()), 48, wait_ms, err(to())), 1);
  // Both running IVs now hold the end of the streamed chain.
  EXPECT_NE(std::memcmp(cip(from())->running_iv, cip(from())->session_iv, 16), 0);
  // The client's reply to a streamed download, or the server's to an upload.
  const end_profile &replier = to();
  if (!is_client(replier)) {
    build(&s_s, 'o', "done", "");
    ASSERT_EQ(send_ok_reply(server_end_profile, lo.pair.b, &scip, &s_s, &serr), 1);
  } else {
    build(&c_s, 'R', "done", "");
    ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  }
  // The receiver's running IV is not what a continued chain would need.
  std::memset(cip(from())->running_iv, 0xFF, 16);
  ASSERT_EQ(recv_packet_header(from(), sock(from()), cip(from()), rbuf(from()), wait_ms, err(from())), 1);
  ASSERT_EQ(recv_packet_body(from(), sock(from()), cip(from()), rbuf(from()), wait_ms, no_cap, err(from())), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(rbuf(from())->part1), 4), "done");
}

TEST_P(RawBlocks, a_reply_after_raw_blocks_starts_from_session_iv_on_the_wire) {
  send_streamed();
  recv_header();
  ASSERT_EQ(recv_raw_blocks(to(), sock(to()), cip(to()), rbuf(to()), 48, wait_ms, err(to())), 1);
  build(sbuf(from()), is_client(from()) ? 'R' : 'o', "next", "");
  if (is_client(from()))
    ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  else
    ASSERT_EQ(send_ok_reply(server_end_profile, lo.pair.b, &scip, &s_s, &serr), 1);
  const auto plain = one_chain(read_raw(to(), 32));
  EXPECT_EQ(plain[2], is_client(from()) ? 'R' : 'o');
  EXPECT_EQ(std::vector<std::uint8_t>(plain.begin() + 16, plain.end()), bytes_of("next", 16));
}

TEST_P(RawBlocks, length_zero_moves_nothing_and_keeps_the_chain) {
  std::uint8_t iv_before[16];
  std::memcpy(iv_before, cip(from())->running_iv, 16);
  ASSERT_EQ(packet_buffer_reserve(sbuf(from()), 16, 0, err(from())), 1);
  EXPECT_EQ(send_raw_blocks(from(), sock(from()), cip(from()), sbuf(from()), 0, err(from())), 1);
  EXPECT_EQ(std::memcmp(cip(from())->running_iv, iv_before, 16), 0);
  EXPECT_TRUE(nothing_waits_at(to()));

  packet_buffer *pac = rbuf(to());
  ASSERT_EQ(packet_buffer_reserve(pac, 16, 0, err(to())), 1);
  std::memcpy(iv_before, cip(to())->running_iv, 16);
  EXPECT_EQ(recv_raw_blocks(to(), sock(to()), cip(to()), pac, 0, quiet_ms, err(to())), 1);
  EXPECT_EQ(pac->part1, nullptr);
  EXPECT_EQ(std::memcmp(cip(to())->running_iv, iv_before, 16), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, RawBlocks, ::testing::Values(&client_end_profile, &server_end_profile),
                         [](const auto &p) { return std::string(is_client(*p.param) ? "to_server" : "to_client"); });

class NgReply : public Transport, public ::testing::WithParamInterface<bool> {
 protected:
  crypto_record *server_cip() { return GetParam() ? &scip : nullptr; }
  crypto_record *client_cip() { return GetParam() ? &ccip : nullptr; }
};

TEST_P(NgReply, carries_the_full_code_to_both_error_words) {
  serr = E_FILE_READ;
  ASSERT_EQ(send_ng_reply(server_end_profile, lo.pair.b, server_cip(), &s_s, CLASS_GET, &serr), 1);
  EXPECT_EQ(serr, 0x01030012u);
  ASSERT_EQ(recv_packet_header(client_end_profile, lo.pair.a, client_cip(), &c_r, wait_ms, &cerr), 1);
  EXPECT_EQ(header_of(&c_r)->letter, 'n');
  EXPECT_EQ(recv_packet_body(client_end_profile, lo.pair.a, client_cip(), &c_r, wait_ms, 16, &cerr), 0);
  EXPECT_EQ(cerr, 0x01030012u);
  EXPECT_TRUE(nothing_waits_at(client_end_profile));
}

INSTANTIATE_TEST_SUITE_P(Modes, NgReply, ::testing::Values(true, false),
                         [](const auto &p) { return std::string(p.param ? "enciphered" : "plain"); });

TEST_F(Transport, ng_reply_on_the_server_reads_like_any_request_body) {
  // The server end does not turn a received 'n' into a failure.
  raw_header(client_end_profile, MAGIC_TO_SERVER, 'n', 4, 0, std::vector<std::uint8_t>(16, 0x01));
  ASSERT_EQ(recv_packet_header(server_end_profile, lo.pair.b, nullptr, &s_r, wait_ms, &serr), 1);
  EXPECT_EQ(recv_packet_body(server_end_profile, lo.pair.b, nullptr, &s_r, wait_ms, no_cap, &serr), 1);
}

TEST_F(Transport, ng_reply_without_a_four_byte_code_is_8_on_the_client) {
  const struct { std::uint32_t len1, len2; std::size_t body; } cases[] = {
      {8, 0, 16}, {0, 4, 16}, {3, 0, 16},
      {0, 0, 0},  // no parts at all is a refusal too, never a success
  };
  for (const auto &c : cases) {
    raw_header(server_end_profile, MAGIC_TO_CLIENT, 'n', c.len1, c.len2, std::vector<std::uint8_t>(c.body, 0x07));
    cerr = 0x00010000;
    ASSERT_EQ(recv_packet_header(client_end_profile, lo.pair.a, nullptr, &c_r, wait_ms, &cerr), 1);
    EXPECT_EQ(recv_packet_body(client_end_profile, lo.pair.a, nullptr, &c_r, wait_ms, no_cap, &cerr), 0) << c.len1;
    EXPECT_EQ(cerr, E_REFUSED) << c.len1 << " " << c.len2;
  }
}

// Parts beyond the caller's cap, or beyond what a buffer can hold, are
// refused before anything is reserved or read.
class AnnouncedLengths : public Transport, public ::testing::WithParamInterface<const end_profile *> {
 protected:
  const end_profile &reader() const { return *GetParam(); }
  const end_profile &writer() const { return other_end(*GetParam()); }
  std::uint16_t magic() const { return is_client(reader()) ? MAGIC_TO_CLIENT : MAGIC_TO_SERVER; }
  char letter() const { return is_client(reader()) ? 'o' : 'P'; }
};

TEST_P(AnnouncedLengths, above_the_cap_fail_as_receive_failure_unread) {
  raw_header(writer(), magic(), letter(), 1000, 0, std::vector<std::uint8_t>(1008, 0x5C));
  packet_buffer *pac = rbuf(reader());
  ASSERT_EQ(recv_packet_header(reader(), sock(reader()), nullptr, pac, wait_ms, err(reader())), 1);
  EXPECT_EQ(recv_packet_body(reader(), sock(reader()), nullptr, pac, wait_ms, 1000, err(reader())), 0);
  EXPECT_EQ(*err(reader()), is_client(reader()) ? E_CLIENT_RECV : E_SERVER_RECV);
  EXPECT_EQ(pac->capacity, 16u);
  EXPECT_EQ(read_raw(reader(), 1008), std::vector<std::uint8_t>(1008, 0x5C));  // still queued
}

TEST_P(AnnouncedLengths, at_the_cap_are_read) {
  raw_header(writer(), magic(), letter(), 1000, 24, std::vector<std::uint8_t>(1008 + 32, 0x5C));
  packet_buffer *pac = rbuf(reader());
  ASSERT_EQ(recv_packet_header(reader(), sock(reader()), nullptr, pac, wait_ms, err(reader())), 1);
  EXPECT_EQ(recv_packet_body(reader(), sock(reader()), nullptr, pac, wait_ms, 1008 + 32, err(reader())), 1);
  EXPECT_EQ(pac->part2, pac->buffer + 16 + 1008);
}

TEST_P(AnnouncedLengths, beyond_32_bits_are_refused_with_4_without_allocation) {
  const struct { std::uint32_t len1, len2; } cases[] = {
      {0xFFFFFFFFu, 0}, {0, 0xFFFFFFFFu}, {0xFFFFFFF0u, 0}, {0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  packet_buffer *pac = rbuf(reader());
  for (const auto &c : cases) {
    raw_header(writer(), magic(), letter(), c.len1, c.len2);
    ASSERT_EQ(recv_packet_header(reader(), sock(reader()), nullptr, pac, wait_ms, err(reader())), 1);
    EXPECT_EQ(recv_packet_body(reader(), sock(reader()), nullptr, pac, wait_ms, no_cap, err(reader())), 0);
    EXPECT_EQ(*err(reader()), E_NO_MEMORY) << c.len1 << " " << c.len2;
    EXPECT_EQ(pac->capacity, 16u);
  }
}

TEST_P(AnnouncedLengths, peer_closing_inside_a_body_is_receive_failure) {
  raw_header(writer(), magic(), letter(), 64, 0, std::vector<std::uint8_t>(20, 1));
  packet_buffer *pac = rbuf(reader());
  ASSERT_EQ(recv_packet_header(reader(), sock(reader()), nullptr, pac, wait_ms, err(reader())), 1);
  if (is_client(writer()))
    loopback_close_a(&lo.pair);
  else
    loopback_close_b(&lo.pair);
  EXPECT_EQ(recv_packet_body(reader(), sock(reader()), nullptr, pac, wait_ms, no_cap, err(reader())), 0);
  EXPECT_EQ(*err(reader()), is_client(reader()) ? E_CLIENT_RECV : E_SERVER_RECV);
}

TEST_P(AnnouncedLengths, stalled_body_times_out_with_24) {
  raw_header(writer(), magic(), letter(), 64, 0, std::vector<std::uint8_t>(20, 1));
  packet_buffer *pac = rbuf(reader());
  ASSERT_EQ(recv_packet_header(reader(), sock(reader()), nullptr, pac, wait_ms, err(reader())), 1);
  EXPECT_EQ(recv_packet_body(reader(), sock(reader()), nullptr, pac, quiet_ms, no_cap, err(reader())), 0);
  EXPECT_EQ(*err(reader()), E_RECV_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Readers, AnnouncedLengths, ::testing::Values(&client_end_profile, &server_end_profile),
                         [](const auto &p) { return std::string(is_client(*p.param) ? "client" : "server"); });

TEST_F(Transport, enciphered_request_fails_a_plain_header_check) {
  build(&c_s, 'C', "", "");
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  EXPECT_EQ(recv_packet_header(server_end_profile, lo.pair.b, nullptr, &s_r, wait_ms, &serr), 0);
  EXPECT_TRUE(serr == E_MAGIC || serr == E_COMPLEMENT) << serr;
}

TEST_F(Transport, peer_with_another_key_fails_the_header_check) {
  std::uint8_t other[32] = {1};
  camellia_schedule_key(256, other, &ccip.session_key);
  build(&c_s, 'L', "admin", "x");
  ASSERT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 1);
  EXPECT_EQ(recv_packet_header(server_end_profile, lo.pair.b, &scip, &s_r, wait_ms, &serr), 0);
  EXPECT_TRUE(serr == E_MAGIC || serr == E_COMPLEMENT) << serr;
}

TEST_F(Transport, reply_header_checks_reach_the_caller) {
  raw_header(server_end_profile, MAGIC_TO_CLIENT, 'x', 0, 0);
  EXPECT_EQ(recv_packet_header(client_end_profile, lo.pair.a, nullptr, &c_r, wait_ms, &cerr), 0);
  EXPECT_EQ(cerr, E_BAD_LETTER);
  raw_header(server_end_profile, MAGIC_TO_SERVER, 'o', 0, 0);
  EXPECT_EQ(recv_packet_header(client_end_profile, lo.pair.a, nullptr, &c_r, wait_ms, &cerr), 0);
  EXPECT_EQ(cerr, E_MAGIC);
}

TEST_F(Transport, failed_sends_write_17) {
  build(&c_s, 'L', "a", "b");
  EXPECT_EQ(send_packet(client_end_profile, PLAT_INVALID_SOCKET, &ccip, &c_s, &cerr), 0);
  EXPECT_EQ(cerr, E_SEND);
  serr = E_FILE_READ;
  EXPECT_EQ(send_ng_reply(server_end_profile, PLAT_INVALID_SOCKET, &scip, &s_s, CLASS_GET, &serr), 0);
  EXPECT_EQ(serr, E_SEND);  // the code it was to carry is replaced
  serr = 0;
  build(&s_s, 'o', "", "");
  EXPECT_EQ(send_ok_reply(server_end_profile, PLAT_INVALID_SOCKET, &scip, &s_s, &serr), 0);
  EXPECT_EQ(serr, E_SEND);
  serr = 0;
  ASSERT_EQ(packet_buffer_reserve(&s_s, 16, 0, &serr), 1);
  EXPECT_EQ(send_raw_blocks(server_end_profile, PLAT_INVALID_SOCKET, &scip, &s_s, 10, &serr), 0);
  EXPECT_EQ(serr, E_SEND);
}

TEST_F(Transport, parts_not_reserved_are_never_sent) {
  build(&c_s, 'L', "", "");
  header_of(&c_s)->len1 = 100;  // announced, but the buffer holds no part
  EXPECT_EQ(send_packet(client_end_profile, lo.pair.a, &ccip, &c_s, &cerr), 0);
  EXPECT_EQ(cerr, E_SEND);
  ASSERT_EQ(packet_buffer_reserve(&s_s, 16, 0, &serr), 1);
  EXPECT_EQ(send_raw_blocks(server_end_profile, lo.pair.b, &scip, &s_s, 17, &serr), 0);
  EXPECT_EQ(serr, E_SEND);
  EXPECT_TRUE(nothing_waits_at(server_end_profile));
  EXPECT_TRUE(nothing_waits_at(client_end_profile));
}

}  // namespace
