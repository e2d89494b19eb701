// What the client's end-to-end tests share: temporary folders, files, a real
// server on a thread of the test process, a scripted fake server and a
// recorder of progress reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"
#include "common/transport.h"
#include "support/bytes.h"
#include "support/ends.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

inline const char *test_login() { return KVT_TEST_LOGIN; }
inline const char *test_password() { return KVT_TEST_PASSWORD; }
inline const char *other_password() { return KVT_TEST_OTHER_PASSWORD; }

// The library's server on a thread of this process, on a free loopback port.
struct test_server {
  std::uint16_t port = 0;
  std::thread runner;
  // model: null for none. false when no port could be bound.
  bool start(const fs::path &root, const char *login, const char *password, const char *model = nullptr);
  void stop();
  ~test_server() { stop(); }
};

// client_init on 127.0.0.1 with the test account; 1 on success.
int init_client(std::uint16_t port, const fs::path &local, const char *model = nullptr,
                const char *password = nullptr);
error_code client_error();

// A hand-driven server: accepts one connection, completes the handshake with
// the test account (no model) and then lets the test answer as it likes.
struct fake_server {
  plat_socket listener = PLAT_INVALID_SOCKET;
  std::uint16_t port = 0;
  std::thread runner;
  bool listen();
  // Runs `serve` with the handshaken connection on a thread of its own; the
  // connection is closed when `serve` returns.
  void run(std::function<void(connection_context *)> serve);
  // The same with the accepted connection before any exchange (its buffers
  // initialised, the test account in its crypto_record).
  void run_unopened(std::function<void(connection_context *)> serve);
  void join();
  ~fake_server();
};

// Receives one whole request on a fake server's connection (header and both
// parts); false when it fails.
bool fake_recv_request(connection_context *xp);
// Skips `n` enciphered bytes that follow a header (streamed data).
bool fake_skip_raw(connection_context *xp, std::uint64_t n);

// A device that answers a download ('G') with 16 MiB announced, sends the
// first MiB and then nothing more until the connection closes, so that a
// test can stop the download in its middle.
struct stalling_device {
  fake_server fake;
  std::atomic<bool> sent{false};     // the first MiB has gone
  std::atomic<bool> closed{false};   // the client closed the connection afterwards
  bool start();
  // Waits up to 30 s for `sent`.
  bool wait_sent();
};

// Progress reports of a background upload, in arrival order.
struct report_log {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<int> values;
  std::function<void(int)> hook;   // called on the reporting thread
  void add(int v);
  // Waits for a final report (3, 4 or 5); without one after `seconds`, the
  // test fails and its program ends (a run still going holds the client).
  bool wait_final(int seconds = 20);
  std::vector<int> snapshot();
};
report_log &reports();
void reset_reports();
extern "C" void record_report(int value);

// A device root and a local directory in a fresh folder, a server for them,
// and a clean record of progress reports.
class client_test : public ::testing::Test {
 protected:
  temp_dir tmp;
  fs::path root = tmp.path / "root";
  fs::path local = tmp.path / "local";
  test_server server;
  void SetUp() override {
    fs::create_directories(root);
    fs::create_directories(local);
    reset_reports();
  }
  void TearDown() override { reset_reports(); }
  // Starts the server with the test account and points the client at it.
  void serve(const char *model = nullptr) {
    ASSERT_TRUE(server.start(root, test_login(), test_password(), model));
    ASSERT_EQ(init_client(server.port, local), 1);
  }
};
