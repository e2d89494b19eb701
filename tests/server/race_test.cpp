// The host's configuration exports, called on a thread of their own while a
// connection is served. The host thread and the client meet only through a
// relaxed flag, which orders nothing, so that a race detector sees every
// unguarded access of the library itself.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "server/state.h"
#include "support/loopback.h"
#include "support/server_fixture.h"
#include "support/time_limit.h"
#include "support/wait_flag.h"

namespace fs = std::filesystem;

namespace {

struct config_case {
  const char *name;
  std::function<bool()> host_call;                       // on the host's thread
  std::function<bool(test_client *, std::uint16_t)> check;  // the change reached the serving thread
};

class RaceServerConfig : public ::testing::Test {
 protected:
  temp_dir folder;
  std::uint16_t port = 0;
  std::thread run;

  fs::path root() const { return folder.path / "root"; }
  fs::path root2() const { return folder.path / "root2"; }

  void SetUp() override {
    fs::create_directories(root());
    fs::create_directories(root2());
    write_bytes(root2() / "only2.bin", pattern_bytes(33));
    server_state.last_error = 0;
    ASSERT_EQ(server_current(root_text(root()).c_str()), 1);
    ASSERT_EQ(server_account(TEST_LOGIN, TEST_PASSWORD), 1);
    ASSERT_EQ(server_model(nullptr), 1);
  }
  void TearDown() override {
    if (run.joinable()) {
      server_end();
      join_within(run, 30, "end of the server's run after server_end");
    }
    server_model(nullptr);
  }

  // Starts the run and opens its first connection; the run is seen only
  // through the socket.
  bool start_and_open(test_client *c) {
    port = loopback_free_port();
    if (port == 0) return false;
    run = std::thread([p = port] { server_start(p); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (tc_open(c, port, TEST_LOGIN, TEST_PASSWORD)) return true;
      tc_close(c);
      *c = test_client{};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// The next connection's set-up comes when the open one ends.
bool reopen(test_client *c, std::uint16_t port, const char *login, const char *password, const char *model) {
  tc_close(c);
  *c = test_client{};
  return tc_open(c, port, login, password, model);
}

}  // namespace

TEST_F(RaceServerConfig, ChangesWhileAConnectionIsServedReachIt) {
  const std::string other_root = root_text(root2());
  const config_case cases[] = {
      {"server_current", [&] { return server_current(other_root.c_str()) == 1; },
       [](test_client *c, std::uint16_t) {
         std::vector<std::uint8_t> got;
         return tc_get(c, "only2.bin", &got) == 'o' && got == pattern_bytes(33);
       }},
      {"server_model", [] { return server_model("KVT90-B") == 1; },
       [](test_client *c, std::uint16_t p) { return reopen(c, p, TEST_LOGIN, TEST_PASSWORD, "KVT90-B"); }},
      {"server_account", [] { return server_account("other-login", "other-pass") == 1; },
       [](test_client *c, std::uint16_t p) { return reopen(c, p, "other-login", "other-pass", nullptr); }},
  };
  for (const auto &cc : cases) {
    SCOPED_TRACE(cc.name);
    TearDown();
    SetUp();
    test_client c;
    ASSERT_TRUE(start_and_open(&c));
    std::atomic<bool> changed{false};
    bool host_ok = false;
    std::thread host([&] {
      host_ok = cc.host_call();
      changed.store(true, std::memory_order_relaxed);
    });
    wait_flag(changed, "return from the host's call");
    EXPECT_TRUE(cc.check(&c, port));
    host.join();
    EXPECT_TRUE(host_ok);
    tc_close(&c);
  }
}

// The host reads the error word on its own thread while the serving thread
// fails requests.
TEST_F(RaceServerConfig, ServerErrmsgReadsTheWordWhileRequestsFail) {
  test_client c;
  ASSERT_TRUE(start_and_open(&c));
  std::atomic<bool> done{false};
  std::atomic<bool> polled{false};
  std::thread host([&] {
    std::uint32_t code = 0;
    while (!done.load(std::memory_order_relaxed)) {
      server_errmsg(&code);
      polled.store(true, std::memory_order_relaxed);
    }
  });
  wait_flag(polled, "first server_errmsg of the host's thread");
  std::vector<std::uint8_t> got;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(tc_request(&c, 'R', "NO-SUCH-ITEM", 12, nullptr, 0), 'n');
    ASSERT_EQ(tc_get(&c, "missing.bin", &got), 'n');
    ASSERT_EQ(tc_request(&c, 'D', "..", 2, nullptr, 0), 'n');
  }
  // A letter out of its state ends the connection with its class alone.
  ASSERT_TRUE(tc_send_header(&c, 'C', 0, 0));
  EXPECT_TRUE(tc_wait_closed(&c));
  tc_close(&c);
  done.store(true, std::memory_order_relaxed);
  host.join();
  server_end();
  join_within(run, 30, "end of the server's run after server_end");
  std::uint32_t code = 0;
  ASSERT_EQ(server_errmsg(&code), 1);
  EXPECT_EQ(code, CLASS_CONNECT);
}
