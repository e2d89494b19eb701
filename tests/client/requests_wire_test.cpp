// What the request exports put on the wire and how they read odd replies,
// seen from a fake server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KVT_xfer.h"
#include "support/client_fixture.h"

namespace {

struct seen_request {
  char letter = 0;
  std::vector<std::uint8_t> part1, part2;
  bool arrived = false;
};

void reply_ok(connection_context *xp, const void *part1, std::uint32_t len1) {
  error_code e = 0;
  packet_header *h = header_of(&xp->s_pac);
  h->len1 = len1;
  h->len2 = 0;
  ASSERT_TRUE(packet_buffer_reserve(&xp->s_pac, padded(len1), 0, &e));
  if (len1 != 0) std::memcpy(xp->s_pac.part1, part1, len1);
  ASSERT_TRUE(send_ok_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e));
}

// Runs `call` against a fake server that records the one request and answers
// 'o' with `answer` as part 1.
template <class Call>
seen_request exchange(Call call, const std::vector<std::uint8_t> &answer = {}, const char *local = nullptr) {
  seen_request seen;
  fake_server fake;
  EXPECT_TRUE(fake.listen());
  fake.run([&](connection_context *xp) {
    if (!fake_recv_request(xp)) return;
    packet_header *h = header_of(&xp->r_pac);
    seen.arrived = true;
    seen.letter = static_cast<char>(h->letter);
    if (h->len1) seen.part1.assign(xp->r_pac.part1, xp->r_pac.part1 + h->len1);
    if (h->len2) seen.part2.assign(xp->r_pac.part2, xp->r_pac.part2 + h->len2);
    reply_ok(xp, answer.data(), static_cast<std::uint32_t>(answer.size()));
  });
  temp_dir dir;
  std::string where = local != nullptr ? std::string(local) : dir.str();
  EXPECT_EQ(client_init("127.0.0.1", fake.port, test_login(), test_password(), where.c_str()), 1);
  call();
  fake.join();
  return seen;
}

std::vector<std::uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(RequestWire, DeleteChoosesItsLetterByTheTarget) {
  struct row {
    const char *target;
    char letter;
    std::string part1;
  } rows[] = {
      {nullptr, 'D', ""},
      {"", 'D', ""},
      {"sub\\", 'D', "sub\\"},
      {"sub\\a.txt", 'F', "sub\\a.txt"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.target == nullptr ? "(null)" : r.target);
    int result = 0;
    seen_request seen = exchange([&] { result = client_delete(r.target); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.letter, r.letter);
    EXPECT_EQ(seen.part1, bytes(r.part1));
    EXPECT_TRUE(seen.part2.empty());
  }
}

TEST(RequestWire, DeleteLengthLimitCountsTheLocalDirectory) {
  std::string local(199, 'd');   // stored with its backslash: 200 characters
  std::string ok(55, 'f'), too_long(56, 'f');

  int result = 0;
  seen_request seen = exchange([&] { result = client_delete(ok.c_str()); }, {}, local.c_str());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen.letter, 'F');

  seen = exchange([&] { result = client_delete(too_long.c_str()); }, {}, local.c_str());
  EXPECT_EQ(result, 0);
  EXPECT_EQ(client_error(), 0x00080003u);
  EXPECT_FALSE(seen.arrived);
}

TEST(RequestWire, ServerTimeoutsGoAsTwoLittleEndianWords) {
  int result = 0;
  seen_request seen = exchange([&] { result = client_set_srv_tout(1000, 2000); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen.letter, 'W');
  EXPECT_EQ(seen.part1, bytes("TIMEOUT"));
  EXPECT_EQ(seen.part2, (std::vector<std::uint8_t>{0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0}));

  seen = exchange([&] { result = client_set_srv_tout(0, 30000); });
  EXPECT_EQ(seen.part2, (std::vector<std::uint8_t>{0x30, 0x75, 0, 0, 0x30, 0x75, 0, 0}));
}

TEST(RequestWire, AccountChangeSendsTwoFieldsOf32Bytes) {
  std::string full(32, 'L');
  int result = 0;
  seen_request seen = exchange([&] { result = client_user("abc", nullptr); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen.letter, 'U');
  std::vector<std::uint8_t> login(32, 0);
  std::memcpy(login.data(), "abc", 3);
  EXPECT_EQ(seen.part1, login);
  EXPECT_EQ(seen.part2, std::vector<std::uint8_t>(32, 0));

  seen = exchange([&] { result = client_user(full.c_str(), full.c_str()); });
  EXPECT_EQ(seen.part1, bytes(full));
  EXPECT_EQ(seen.part2, bytes(full));
}

TEST(RequestWire, ItemWritesAndReadsNameTheItem) {
  struct row {
    const char *name;
    char letter;
    std::string item;
    int (*call)();
  } rows[] = {
      {"cng", 'W', "CNG", [] { return client_cng(); }},
      {"write", 'W', "SSL", [] { return client_write("SSL"); }},
      {"modelcode", 'R', "MODELCODE", [] { return client_modelcode(nullptr); }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    int result = 0;
    seen_request seen = exchange([&] { result = r.call(); }, {1, 0, 0, 0});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.letter, r.letter);
    EXPECT_EQ(seen.part1, bytes(r.item));
    EXPECT_TRUE(seen.part2.empty());
  }
}

TEST(RequestWire, ModelCodeWantsExactlyFourBytes) {
  std::uint32_t code = 0x5A5A5A5A;
  int result = 0;
  exchange([&] { result = client_modelcode(&code); }, {5, 0, 0, 0});
  EXPECT_EQ(result, 1);
  EXPECT_EQ(code, 5u);

  code = 0x5A5A5A5A;
  exchange([&] { result = client_modelcode(&code); }, std::vector<std::uint8_t>(8, 1));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(client_error(), 0x000B000Fu);
  EXPECT_EQ(code, 0x5A5A5A5Au);
}

TEST(RequestWire, VersionTextLengths) {
  char *text = nullptr;
  seen_request seen = exchange([&] { text = client_version(); }, std::vector<std::uint8_t>(256, 'v'));
  EXPECT_EQ(seen.part1, bytes("VERSION"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), std::string(256, 'v'));

  exchange([&] { text = client_version(); }, std::vector<std::uint8_t>(257, 'v'));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(client_error(), 0x0005000Fu);

  // VERSION2 takes any length, and an empty reply is an empty text.
  seen = exchange([&] { text = client_version2(); }, std::vector<std::uint8_t>(5000, 'w'));
  EXPECT_EQ(seen.part1, bytes("VERSION2"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 5000u);
  exchange([&] { text = client_version2(); }, {});
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(client_version_free(), 1);
}
