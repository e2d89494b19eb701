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

class Trace : public ::testing::TestWithParam<log_fn> {};

TEST_P(Trace, FormatsValuesAndEndsTheLine) {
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

TEST_P(Trace, LongLineIsWrittenWhole) {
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

// Text from a peer goes into a line as a value: its control bytes must not
// end the line or start a forged one.
TEST_P(Trace, ControlBytesOfValuesAreWrittenEscaped) {
  log_fn log = GetParam();
  const std::string long_name = std::string(600, 'a') + "\r\n" + std::string(600, 'b');
  const struct {
    const char *format;
    std::string value;
    std::string expected;
  } cases[] = {
      {"REMOVE FILE %s", "C:\\root\\a\r\nCHANGE NOTICE 99", "REMOVE FILE C:\\root\\a\\x0d\\x0aCHANGE NOTICE 99\r\n"},
      {"GET PATH %s", "t\tx\x01\x1b\x1f\x7f.", "GET PATH t\\x09x\\x01\\x1b\\x1f\\x7f.\r\n"},
      {"%s", "\r\n", "\\x0d\\x0a\r\n"},
      {"%s", "\n\n", "\\x0a\\x0a\r\n"},
      // A format's own line end stays; the value's line end does not.
      {"PUT_ERR %s\r\n", "x\r\n", "PUT_ERR x\\x0d\\x0a\r\n\r\n"},
      {"DEL %s!\r\n", "\r", "DEL \\x0d!\r\n\r\n"},
      // Bytes of a code page and separators are not control bytes.
      {"NAME %s", "\xc3\xa9\x80\xff\\/ ~", "NAME \xc3\xa9\x80\xff\\/ ~\r\n"},
      {"FILE %s", long_name, "FILE " + std::string(600, 'a') + "\\x0d\\x0a" + std::string(600, 'b') + "\r\n"},
  };
  for (const auto &c : cases) {
    capture_stdout out;
    ASSERT_TRUE(out.active());
    log(c.format, c.value.c_str());
    EXPECT_EQ(out.finish(), c.expected) << c.format << " / " << c.value.size();
  }
}

TEST_P(Trace, ControlByteOfALetterIsWrittenEscaped) {
  log_fn log = GetParam();
  capture_stdout out;
  ASSERT_TRUE(out.active());
  log("SERVER_RECV %c", 0);
  log("SERVER_RECV %c", '\n');
  log("DECODE_ERROR %c e[%lu]\r\n", '\r', 24ul);
  log("DECODE_ERROR %c e[%lu]\r\n", 'C', 24ul);
  EXPECT_EQ(out.finish(), std::string("SERVER_RECV \\x00\r\n"
                                      "SERVER_RECV \\x0a\r\n"
                                      "DECODE_ERROR \\x0d e[24]\r\n\r\n"
                                      "DECODE_ERROR C e[24]\r\n\r\n"));
}

TEST_P(Trace, LinesOfConcurrentThreadsNeverInterleave) {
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

INSTANTIATE_TEST_SUITE_P(BothEnds, Trace, ::testing::Values(&client_log, &server_log),
                         [](const auto &p) { return p.index == 0 ? "client_log" : "server_log"; });

}  // namespace
