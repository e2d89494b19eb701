// 'R' and 'W' over a real connection: every item, every code.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "KVT_xfer.h"
#include "common/socket_io.h"
#include "platform/platform.h"
#include "server/process_check.h"
#include "server/ssl_bridge.h"
#include "server/state.h"
#include "server/version_inventory.h"
#include "support/server_fixture.h"
#include "support/time_limit.h"

namespace {

using bytes = std::vector<std::uint8_t>;

std::string own_base_name() {
  char path[1024] = {};
  EXPECT_EQ(plat_host_exe_path(path, sizeof path), 1);
  std::string p = path;
  return p.substr(p.find_last_of("\\/") + 1);
}

char request(test_client *c, std::uint8_t letter, const std::string &item, const bytes &value = {}) {
  return tc_request(c, letter, item.data(), static_cast<std::uint32_t>(item.size()), value.data(),
                    static_cast<std::uint32_t>(value.size()));
}

std::uint32_t reply_word(test_client *c) {
  std::uint32_t v = 0;
  std::memcpy(&v, c->xp.r_pac.part1, 4);
  return v;
}

unsigned char cng_now() {
  unsigned char v = 0;
  EXPECT_EQ(server_cng(&v), 1);
  return v;
}

unsigned char ssl_now() {
  unsigned char v = 0;
  EXPECT_EQ(server_cng_wait_ssl(&v, 0, 0), 1);
  return v;
}

// The device application is this test process, or no process at all.
class Items : public served_test {
 protected:
  std::string app = own_base_name();
  std::string pipe;
  test_client c;

  void SetUp() override {
    served_test::SetUp();
    device_app_name = app.c_str();
    std::random_device rd;
    pipe = std::string(SSL_PIPE_NAME) + "_items_" + std::to_string(rd()) + std::to_string(rd());
    ssl_pipe_name = pipe.c_str();
  }
  void TearDown() override {
    tc_close(&c);
    served_test::TearDown();
    device_app_name = "KVT.exe";
    ssl_pipe_name = SSL_PIPE_NAME;
  }
  void app_absent() { device_app_name = "no-such-program-7d41e0.exe"; }
  void serve_and_open() {
    start();
    ASSERT_TRUE(open(&c));
  }
};

TEST_F(Items, ModelCodeForEachConfiguredModel) {
  struct row {
    const char *model;
    std::uint32_t code;
  };
  for (row r : {row{nullptr, 1}, row{"KVT90-A", 2}, row{"KVT4-A", 3}, row{"KVT90-A2", 4}, row{"KVT4-A2", 5},
                row{"KVT4-A3", 0}, row{"", 0}}) {
    start(r.model);
    test_client t;
    ASSERT_TRUE(tc_connect(&t, port));
    ASSERT_TRUE(tc_handshake(&t, TEST_LOGIN, TEST_PASSWORD));
    ASSERT_EQ(tc_login(&t, TEST_LOGIN, TEST_PASSWORD), 'o');
    // Before the model step as after it.
    ASSERT_EQ(request(&t, 'R', "MODELCODE"), 'o') << (r.model ? r.model : "(none)");
    EXPECT_EQ(header_of(&t.xp.r_pac)->len1, 4u);
    EXPECT_EQ(reply_word(&t), r.code) << (r.model ? r.model : "(none)");
    if (r.model != nullptr) {
      ASSERT_EQ(tc_model(&t, r.model), 'o');
      ASSERT_EQ(request(&t, 'R', "MODELCODE"), 'o');
      EXPECT_EQ(reply_word(&t), r.code);
    }
    tc_close(&t);
    stop();
  }
}

TEST_F(Items, NamesNotInTheTableAreRefusedAndTheConnectionStays) {
  serve_and_open();
  struct row {
    std::uint8_t letter;
    std::string name;
    std::uint32_t code;
  };
  for (const row &r : {row{'R', std::string("MODELCODE\0", 10), 0x010B0017u}, row{'R', "VERSION", 0x010B0017u},
                       row{'R', "", 0x010B0017u}, row{'R', "CNG", 0x010B0017u}, row{'W', "cng", 0x010A0017u},
                       row{'W', "MODELCODE", 0x010A0017u}, row{'W', "", 0x010A0017u}}) {
    EXPECT_EQ(request(&c, r.letter, r.name), 'n') << r.name;
    EXPECT_EQ(c.err, r.code) << r.name;
  }
  EXPECT_EQ(request(&c, 'R', "MODELCODE"), 'o');
}

TEST_F(Items, WriteBeforeTheModelStepEndsTheConnection) {
  start("KVT4-A");
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
  ASSERT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
  ASSERT_TRUE(tc_send_header(&c, 'W', 0, 0));
  EXPECT_TRUE(tc_wait_closed(&c));
  ASSERT_TRUE(wait_idle());
  std::uint32_t code = 0;
  server_errmsg(&code);
  EXPECT_EQ(code, 0x000A0000u);
}

TEST_F(Items, TimeoutSetsBothWordsOrChangesNothing) {
  serve_and_open();
  const bytes good = {0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0};
  ASSERT_EQ(request(&c, 'W', "TIMEOUT", good), 'o');
  EXPECT_EQ(server_send_timeout.load(), 1000);
  EXPECT_EQ(server_recv_timeout.load(), 2000);

  const bytes refused[] = {{0xE8, 0x03, 0, 0},
                           {0xE8, 0x03, 0, 0, 0xD0, 0x07, 0, 0, 1, 0, 0, 0},
                           {},
                           {0, 0, 0, 0, 0x10, 0x27, 0, 0},
                           {0x10, 0x27, 0, 0, 0, 0, 0, 0}};
  for (const bytes &v : refused) {
    ASSERT_EQ(request(&c, 'W', "TIMEOUT", v), 'n') << v.size();
    EXPECT_EQ(c.err, 0x0107000Eu) << testing::PrintToString(v);
    EXPECT_EQ(server_send_timeout.load(), 1000);
    EXPECT_EQ(server_recv_timeout.load(), 2000);
  }
}

TEST_F(Items, ChangeNoticeCountsWhileTheApplicationRuns) {
  serve_and_open();
  const unsigned char start_value = cng_now();
  // The counter moves right after the reply has gone out, so the client may
  // see the reply a moment before the new value.
  ASSERT_EQ(request(&c, 'W', "CNG", {1, 2, 3}), 'o');
  EXPECT_TRUE(wait_for([&] { return cng_now() == static_cast<unsigned char>(start_value + 1); }));
  for (int i = 1; i < 256; ++i) ASSERT_EQ(request(&c, 'W', "CNG"), 'o') << i;
  EXPECT_TRUE(wait_for([&] { return cng_now() == start_value; })) << "256 notices come round to the start";

  app_absent();
  EXPECT_EQ(request(&c, 'W', "CNG"), 'n');
  EXPECT_EQ(c.err, 0x01060016u);
  EXPECT_EQ(cng_now(), start_value);
}

// The device application's side of the bridge: answers each request that
// begins to wait with the next value of the list.
struct application {
  std::vector<std::uint32_t> answers;
  std::thread poller;
  std::atomic<bool> done{false};

  // The count is read before the thread starts: a thread that starts late
  // would otherwise take the first request's count for the one before it.
  explicit application(std::vector<std::uint32_t> a) : answers(std::move(a)) {
    poller = std::thread([this, seen = ssl_now()]() mutable {
      for (std::uint32_t answer : answers) {
        while (!done && ssl_now() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (done) return;
        seen = ssl_now();
        while (!done && server_cng_wait_ssl(&seen, 1, answer) != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~application() {
    done = true;
    poller.join();
  }
};

TEST_F(Items, SecureConnectionRequestTakesTheApplicationsAnswer) {
  serve_and_open();
  const unsigned char before = ssl_now();
  {
    application app_thread({7, 0, 0x10000});
    EXPECT_EQ(request(&c, 'W', "SSL", {9, 9}), 'o');
    EXPECT_EQ(request(&c, 'W', "SSL"), 'n');
    EXPECT_EQ(c.err, 0x010A0000u);
    EXPECT_TRUE(error_word_becomes(0x010A0000u));
    EXPECT_EQ(request(&c, 'W', "SSL"), 'o');
  }
  EXPECT_EQ(ssl_now(), static_cast<unsigned char>(before + 3));

  app_absent();
  EXPECT_EQ(request(&c, 'W', "SSL"), 'n');
  EXPECT_EQ(c.err, 0x010A0016u);
  EXPECT_TRUE(error_word_becomes(0x010A0016u));
  EXPECT_EQ(ssl_now(), static_cast<unsigned char>(before + 3)) << "no pipe when the application is absent";
}

TEST_F(Items, SecureConnectionWaitEndsAtTheReceiveTimeout) {
  serve_and_open();
  const bytes short_wait = {0x20, 0xBF, 0x02, 0, 0xF4, 0x01, 0, 0};  // send 180000 ms, receive 500 ms
  ASSERT_EQ(request(&c, 'W', "TIMEOUT", short_wait), 'o');
  EXPECT_EQ(request(&c, 'W', "SSL"), 'n');
  EXPECT_EQ(c.err, 0x010A0000u);
}

TEST_F(Items, SecureConnectionWaitEndsWithTheRun) {
  serve_and_open();
  const unsigned char before = ssl_now();
  ASSERT_TRUE(tc_send_header(&c, 'W', 3, 0));
  ASSERT_TRUE(tc_send_raw(&c, "SSL", 3));
  ASSERT_TRUE(wait_for([&] { return ssl_now() != before; }));
  server_end();
  join_within(run, 20, "end of the server's run after server_end, with a secure-connection wait standing");
}

TEST_F(Items, VersionInventoryByLetterAndByItem) {
  serve_and_open();
  std::uint32_t len = 0;
  error_code err = 0;
  char *text = server_version_inventory(&len, &err);
  ASSERT_NE(text, nullptr);
  const std::string expected(text, len);
  std::free(text);

  ASSERT_EQ(tc_request(&c, 'V', nullptr, 0, nullptr, 0), 'o');
  EXPECT_EQ(std::string(reinterpret_cast<char *>(c.xp.r_pac.part1), header_of(&c.xp.r_pac)->len1), expected);
  ASSERT_EQ(request(&c, 'R', "VERSION2"), 'o');
  EXPECT_EQ(std::string(reinterpret_cast<char *>(c.xp.r_pac.part1), header_of(&c.xp.r_pac)->len1), expected);
}

TEST_F(Items, VersionItemIsServedBeforeTheModelStepButTheLetterIsNot) {
  start("KVT90-A2");
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
  ASSERT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
  EXPECT_EQ(request(&c, 'R', "VERSION2"), 'o');
  ASSERT_TRUE(tc_send_header(&c, 'V', 0, 0));
  EXPECT_TRUE(tc_wait_closed(&c));
  ASSERT_TRUE(wait_idle());
  std::uint32_t code = 0;
  server_errmsg(&code);
  EXPECT_EQ(code, 0x00050000u);
}

}  // namespace
