// A served root in a temporary folder and a server run on a thread of the
// test process, stopped by server_end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KVT_xfer.h"
#include "server/run.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/test_client.h"

inline constexpr const char *TEST_LOGIN = "operator";
inline constexpr const char *TEST_PASSWORD = "s3cret-pass";

// Polls cond every 5 ms for up to timeout_ms.
bool wait_for(const std::function<bool()> &cond, int timeout_ms = 20000);

// Success once the server's error word holds `expected`. The serving thread
// stores a request's word back after the request's reply has gone out, so
// the reply can reach the client first. The failure names the word held.
testing::AssertionResult error_word_becomes(std::uint32_t expected, int timeout_ms = 20000);

class served_test : public ::testing::Test {
 protected:
  temp_dir folder;
  std::uint16_t port = 0;
  std::thread run;
  std::atomic<bool> run_returned{false};

  void SetUp() override;
  void TearDown() override;

  // Configures root and account (and model when not null) and starts the run.
  void start(const char *model = nullptr);
  void stop();
  // true once the run waits in accept with the next connection's set-up done.
  bool wait_idle(int timeout_ms = 20000);
  // A client through connect, handshake, login (and model when given).
  bool open(test_client *c, const char *model = nullptr);
  std::filesystem::path root() const { return folder.path / "root"; }
};
