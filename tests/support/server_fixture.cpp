#include "support/server_fixture.h"

#include <atomic>
#include <chrono>
#include <functional>

#include "KVT_xfer.h"
#include "server/run.h"
#include "server/session_state.h"
#include "server/state.h"
#include "support/loopback.h"
#include "support/time_limit.h"

namespace fs = std::filesystem;

bool wait_for(const std::function<bool()> &cond, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

testing::AssertionResult error_word_becomes(std::uint32_t expected, int timeout_ms) {
  if (wait_for([expected] { return server_state.last_error.load() == expected; }, timeout_ms))
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << std::hex << "the error word stayed 0x" << server_state.last_error.load()
                                     << ", never 0x" << expected;
}

void served_test::SetUp() {
  server_state.last_error = 0;
  server_state.model = nullptr;
  server_recv_timeout = 120000;
  server_send_timeout = 120000;
  fs::create_directory(root());
  ASSERT_EQ(server_current(root_text(root()).c_str()), 1);
  ASSERT_EQ(server_account(TEST_LOGIN, TEST_PASSWORD), 1);
}

void served_test::TearDown() {
  stop();
  server_state.model = nullptr;
  server_recv_timeout = 120000;
  server_send_timeout = 120000;
}

void served_test::start(const char *model) {
  ASSERT_EQ(server_model(model), 1);
  for (int attempt = 0; attempt < 20; ++attempt) {
    port = loopback_free_port();
    ASSERT_NE(port, 0);
    run_returned = false;
    run = std::thread([this] {
      server_start(port);
      run_returned = true;
    });
    // Listening and the first set-up done, or the bind lost a race for the port.
    ASSERT_TRUE(wait_for([this] { return run_returned.load() || (server_state.running && server_run_context()->cip.state == SESSION_IDLE); }));
    if (!run_returned.load()) return;
    run.join();
  }
  FAIL() << "no port could be bound";
}

void served_test::stop() {
  if (!run.joinable()) return;
  server_end();
  // A connection still served holds the run until its receive time-out.
  join_within(run, 30, "end of the server's run after server_end");
}

bool served_test::wait_idle(int timeout_ms) {
  return wait_for([] { return server_state.running && server_run_context()->cip.state == SESSION_IDLE; }, timeout_ms);
}

bool served_test::open(test_client *c, const char *model) {
  return tc_open(c, port, TEST_LOGIN, TEST_PASSWORD, model);
}
