// Trace lines: each one goes to stdout whole, ended by "\r\n", in one write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "support/capture_stdout.h"

namespace {

using log_fn = void (*)(const char *, ...);

class TraceTest : public ::testing::TestWithParam<log_fn> {};

TEST_P(TraceTest, FormatsValuesAndEndsTheLine) {
  log_fn log = GetParam();
  capture_stdout out;
  ASSERT_TRUE(out.active());
  log("READ_ERR %x %x\r\n", 0x10bu, 0x17u);
  log("PUT_ERR %d %d\r\n", 4, 14);
  log("CONNECT %s:%d", "127.0.0.1", 8080);
  log("%s", "");
  EXPECT_EQ(out.finish(), "READ_ERR 10b 17\r\n\r\n"
                          "PUT_ERR 4 14\r\n\r\n"
                          "CONNECT 127.0.0.1:8080\r\n"
                          "\r\n");
}

TEST_P(TraceTest, LongLineIsWrittenWhole) {
  log_fn log = GetParam();
  for (std::size_t length : {509u, 510u, 511u, 512u, 513u, 4000u, 100000u}) {
    std::string text(length, 'x');
    text.front() = '<';
    text.back() = '>';
    capture_stdout out;
    ASSERT_TRUE(out.active());
    log("FILE %s", text.c_str());
    EXPECT_EQ(out.finish(), "FILE " + text + "\r\n") << "length " << length;
  }
}

TEST_P(TraceTest, LinesOfConcurrentThreadsNeverInterleave) {
  log_fn log = GetParam();
  constexpr int threads = 8;
  constexpr int lines = 200;
  capture_stdout out;
  ASSERT_TRUE(out.active());
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, log] {
      // Lines longer than the writer's own buffer, where a split would show.
      std::string body(700, static_cast<char>('a' + t));
      for (int i = 0; i < lines; ++i) log("T%d %04d %s", t, i, body.c_str());
    });
  }
  for (auto &th : pool) th.join();
  std::string all = out.finish();

  std::vector<int> next(threads, 0);
  std::size_t pos = 0;
  int count = 0;
  while (pos < all.size()) {
    std::size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "line without its end";
    std::string line = all.substr(pos, end - pos);
    ASSERT_EQ(line.size(), 708u) << line.substr(0, 40);
    int t = line[1] - '0';
    ASSERT_GE(t, 0);
    ASSERT_LT(t, threads);
    // Formatted and appended: GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) inside "T" + std::to_string(t) + ...
    char head[16];
    std::snprintf(head, sizeof head, "T%d %04d ", t, next[t]);
    EXPECT_EQ(line, std::string(head).append(700, static_cast<char>('a' + t)));
    ++next[t];
    ++count;
    pos = end + 2;
  }
  EXPECT_EQ(count, threads * lines);
}

INSTANTIATE_TEST_SUITE_P(BothEnds, TraceTest, ::testing::Values(&client_log, &server_log),
                         [](const auto &p) { return p.index == 0 ? "client_log" : "server_log"; });

}  // namespace
