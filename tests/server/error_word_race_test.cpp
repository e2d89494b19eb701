// The host reads the server's error word on its own thread while the
// serving thread fails requests. The host and the client meet only through
// a relaxed flag, so that a race detector sees every unordered access of the
// library itself.
#include <atomic>
#include <chrono>
#include <thread>

#include "support/loopback.h"
#include "support/server_fixture.h"
#include "support/time_limit.h"
#include "support/wait_flag.h"

namespace {

class RaceServerErrorWord : public ::testing::Test {
 protected:
  temp_dir folder;
  std::uint16_t port = 0;
  std::thread run;

  void SetUp() override {
    ASSERT_EQ(server_current(root_text(folder.path / "root").c_str()), 1);
    ASSERT_EQ(server_account(TEST_LOGIN, TEST_PASSWORD), 1);
    ASSERT_EQ(server_model(nullptr), 1);
  }
  void TearDown() override {
    if (run.joinable()) {
      server_end();
      run.join();
    }
  }

  // Starts the run and opens a connection; the run is seen only through
  // the socket.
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

}  // namespace

TEST_F(RaceServerErrorWord, ServerErrmsgReadsTheWordWhileRequestsFail) {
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
