// Argument checks of the server exports and what they leave in last_error.
#include <chrono>
#include <cstring>

#include "KVT_xfer.h"
#include "server/state.h"
#include "support/loopback.h"
#include "support/server_fixture.h"

namespace {

// Calls the exported functions and compares their return values with what they leave in
// server_state. SetUp clears last_error and the root, because both are process-wide and would
// carry over from the previous test. Some refusals record a code and others do not, so several
// tests plant a known value in last_error before the call. Cases that need a live server use
// ExportsRunning further down.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    server_state.last_error = 0;
    std::memset(server_state.root, 0, sizeof server_state.root);
  }
};

}  // namespace

TEST_F(Exports, server_current_stores_a_root_that_ends_in_a_backslash) {
  struct root_case {
    std::string dir;
    int result;
    std::string root;   // what root holds afterwards ("" : unchanged "keep\")
  };
  // The stored root may take 255 characters including its closing backslash, which is added if
  // absent. So 254 plain characters become 255 and pass, while 255 would become 256 and are
  // refused.
  const root_case cases[] = {
      {"C:\\data\\", 1, "C:\\data\\"},
      {"C:\\data", 1, "C:\\data\\"},
      {std::string(254, 'd') + "\\", 1, std::string(254, 'd') + "\\"},
      {std::string(255, 'd') + "\\", 0, ""},
      {std::string(254, 'd'), 1, std::string(254, 'd') + "\\"},
      {std::string(255, 'd'), 0, ""},
      {std::string(256, 'd'), 0, ""},
      {std::string(255, 'd') + "\\\\", 0, ""},
      {"", 0, ""},
  };
  for (const auto &rc : cases) {
    SCOPED_TRACE(rc.dir.size());
    // A known root goes in first, so that a refusal can be seen to leave it as it was.
    ASSERT_EQ(server_current("keep\\"), 1);
    server_state.last_error = 0;
    EXPECT_EQ(server_current(rc.dir.c_str()), rc.result);
    EXPECT_EQ(std::string(server_state.root), rc.result ? rc.root : std::string("keep\\"));
    EXPECT_EQ(server_state.last_error, rc.result ? 0u : E_BAD_TEXT);
  }
  EXPECT_EQ(server_current(nullptr), 0);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
}

TEST_F(Exports, server_model_takes_up_to_32_characters_and_null_switches_it_off) {
  ASSERT_EQ(server_model("KVT90-A"), 1);
  EXPECT_STREQ(server_state.model, "KVT90-A");
  EXPECT_EQ(server_model(std::string(33, 'm').c_str()), 0);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
  EXPECT_STREQ(server_state.model, "KVT90-A");
  ASSERT_EQ(server_model(std::string(32, 'm').c_str()), 1);
  EXPECT_EQ(std::string(server_state.model), std::string(32, 'm'));
  // An empty model is not the same as none: it keeps a pointer to empty text, while null leaves no
  // pointer at all.
  ASSERT_EQ(server_model(""), 1);
  ASSERT_NE(server_state.model, nullptr);
  EXPECT_STREQ(server_state.model, "");
  ASSERT_EQ(server_model(nullptr), 1);
  EXPECT_EQ(server_state.model, nullptr);
}

TEST_F(Exports, null_pointers_are_refused) {
  EXPECT_EQ(server_errmsg(nullptr), 0);
  EXPECT_EQ(server_state.last_error, E_NULL_POINTER);
  server_state.last_error = 77;
  EXPECT_EQ(server_dllver(nullptr), 0);
  EXPECT_EQ(server_state.last_error, E_NULL_POINTER);
  // server_cng differs from the two above: it refuses null without recording a code, so the
  // planted 77 has to survive.
  server_state.last_error = 77;
  EXPECT_EQ(server_cng(nullptr), 0);
  EXPECT_EQ(server_state.last_error, 77u);
}

TEST_F(Exports, server_errmsg_reports_the_last_failure_after_a_success) {
  EXPECT_EQ(server_model(std::string(40, 'm').c_str()), 0);
  // The success in between must not wipe out the earlier code, and reading the code must not
  // either.
  EXPECT_EQ(server_model("ok"), 1);
  uint32_t code = 0;
  EXPECT_EQ(server_errmsg(&code), 1);
  EXPECT_EQ(code, E_BAD_TEXT);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
  server_model(nullptr);
}

TEST_F(Exports, server_cng_reads_the_counter_without_resetting_it) {
  server_state.cng_count = 41;
  unsigned char count = 0;
  EXPECT_EQ(server_cng(&count), 1);
  EXPECT_EQ(count, 41);
  EXPECT_EQ(server_cng(&count), 1);
  EXPECT_EQ(count, 41);
  server_state.cng_count = 0;
}

TEST_F(Exports, server_dllver_writes_a_version_text) {
  char text[24] = "unchanged";
  EXPECT_EQ(server_dllver(text), 1);
#if defined(_WIN32)
  EXPECT_NE(std::strlen(text), 0u);   // a test program carries no version resource
#else
  EXPECT_STREQ(text, "1.2.0.3");
#endif
}

TEST_F(Exports, server_initstart_stops_at_the_first_refusal) {
  EXPECT_EQ(server_initstart(1, "a", "b", std::string(300, 'd').c_str()), 0);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
  EXPECT_EQ(server_state.running, 0);
  // The root given here is short enough, yet it must not be stored: the overlong model is refused
  // before that.
  EXPECT_EQ(server_initstart_v1_1(1, "a", "b", "C:\\x\\", std::string(33, 'm').c_str()), 0);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
  EXPECT_EQ(server_state.root[0], '\0');
  temp_dir folder;
  // Here the root is good and the 33-character login is refused, before an account file appears in
  // the folder.
  EXPECT_EQ(server_initstart(1, std::string(33, 'l').c_str(), "b", root_text(folder.path).c_str()), 0);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
  EXPECT_FALSE(std::filesystem::exists(folder.path / "USER.bin"));
}

TEST_F(Exports, server_end_without_a_run_changes_nothing) {
  server_state.last_error = 5;
  // The 0 does not mark a failure by itself, as server_end returns the same while a run is active.
  // The unchanged state is what shows that nothing happened.
  EXPECT_EQ(server_end(), 0);
  EXPECT_EQ(server_state.last_error, 5u);
  EXPECT_EQ(server_state.running, 0);
  EXPECT_EQ(server_debug_print(1), 1);
  EXPECT_EQ(server_state.debug_flag, 1);
}

namespace {
class ExportsRunning : public served_test {};
}  // namespace

TEST_F(ExportsRunning, a_second_start_and_debug_print_are_refused_while_running) {
  start();
  server_state.last_error = 0x77;
  EXPECT_EQ(server_start(port), 0);
  EXPECT_EQ(server_state.last_error, 0x77u);
  EXPECT_EQ(server_debug_print(0), 0);
  // And the run still serves.
  test_client c;
  EXPECT_TRUE(open(&c));
  tc_close(&c);
}

TEST_F(ExportsRunning, a_port_in_use_fails_the_start_and_clears_running) {
  // The first run settles on a port that can be bound; it has to stop before the listener below
  // can take that port over.
  start();
  stop();
  // The same port is held by a listener of our own now.
  plat_socket holder = plat_tcp_socket();
  ASSERT_EQ(plat_bind_any(holder, port), 1);
  ASSERT_EQ(plat_listen(holder, 1), 1);
  EXPECT_EQ(server_start(port), 0);
  EXPECT_EQ(server_state.last_error, CODE_REMOTE);
  EXPECT_EQ(server_state.running, 0);
  plat_closesocket(holder);
}

TEST_F(ExportsRunning, server_end_ends_an_idle_run_and_a_run_that_serves) {
  start();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(server_end(), 0);
  // The wait has a limit of 10 seconds; a bare join() would hang the test if the stop were
  // ignored.
  ASSERT_TRUE(wait_for([this] { return run_returned.load(); }, 10000));
  run.join();
  EXPECT_EQ(server_state.running, 0);

  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  // With a client connected, the stop must end the open connection too, not just the wait for a
  // new one.
  EXPECT_EQ(server_end(), 0);
  EXPECT_TRUE(tc_wait_closed(&c, 10000));
  ASSERT_TRUE(wait_for([this] { return run_returned.load(); }, 10000));
  run.join();
  EXPECT_EQ(server_state.running, 0);
  tc_close(&c);
  // A later run starts afresh: the stop does not outlive its run.
  start();
  test_client again;
  EXPECT_TRUE(open(&again));
  tc_close(&again);
}
