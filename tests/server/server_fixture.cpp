#include "server_fixture.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "KVT_xfer.h"
#include "server/run.h"
#include "server/session_state.h"
#include "server/state.h"
#include "support/loopback.h"

namespace fs = std::filesystem;

temp_folder::temp_folder() {
  std::random_device rd;
  for (;;) {
    path = fs::temp_directory_path() / ("kvt-server-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(path, ec)) break;
  }
}

temp_folder::~temp_folder() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string root_text(const fs::path &dir) {
  std::string s = dir.string();
  for (char &ch : s)
    if (ch == '/') ch = '\\';
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

std::vector<std::uint8_t> pattern_bytes(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto &b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

std::vector<std::uint8_t> read_whole(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const fs::path &file, const std::vector<std::uint8_t> &data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> names_in(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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
  run.join();
}

bool served_test::wait_idle(int timeout_ms) {
  return wait_for([] { return server_state.running && server_run_context()->cip.state == SESSION_IDLE; }, timeout_ms);
}

bool served_test::open(test_client *c, const char *model) {
  return tc_open(c, port, TEST_LOGIN, TEST_PASSWORD, model);
}
