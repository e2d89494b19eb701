// The secure-connection bridge between the serving thread and the device
// application's thread, without a network peer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "KVT_xfer.h"
#include "common/socket_io.h"
#include "platform/platform.h"
#include "server/end_profile.h"
#include "server/ssl_bridge.h"
#include "support/time_limit.h"

namespace {

using namespace std::chrono_literals;

unsigned char ssl_count_now() {
  unsigned char c = 0;
  EXPECT_EQ(server_cng_wait_ssl(&c, 0, 0), 1);
  return c;
}

// Polls the count as the device application does, until it differs.
bool count_changes_from(unsigned char before) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ssl_count_now() != before) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

class Bridge : public testing::Test {
 protected:
  std::string name;

  void SetUp() override {
    std::random_device rd;
    name = std::string(SSL_PIPE_NAME) + "_test_" + std::to_string(rd()) + std::to_string(rd());
    ssl_pipe_name = name.c_str();
    server_stop_request = false;
  }
  void TearDown() override {
    ssl_pipe_name = SSL_PIPE_NAME;
    server_recv_timeout = 120000;
    server_stop_request = false;
  }
  static std::future<int> serve() { return std::async(std::launch::async, [] { return server_ssl_pipe_serve(); }); }
  // The wait's result once it has ended; one that does not end fails the
  // test here (the future would hold the test at its end).
  static int result_of(std::future<int> &waiting) {
    time_limit limit(20, "end of the secure-connection wait");
    return waiting.get();
  }
};

TEST_F(Bridge, AnswerReachesTheWaitingRequest) {
  struct row {
    std::uint32_t answer;
    int result;
  };
  const unsigned char start = ssl_count_now();
  unsigned char expected = start;
  for (row r : {row{7, 1}, row{0, 0}, row{0xFFFFFFFFu, 1}}) {
    std::future<int> waiting = serve();
    ASSERT_TRUE(count_changes_from(expected));
    ++expected;
    EXPECT_EQ(server_cng_wait_ssl(&expected, 1, r.answer), 1) << r.answer;
    EXPECT_EQ(result_of(waiting), r.result) << r.answer;
  }
  EXPECT_EQ(ssl_count_now(), static_cast<unsigned char>(start + 3));
}

TEST_F(Bridge, DeliveryWithoutWaitingRequestFails) {
  unsigned char c = 0;
  EXPECT_EQ(server_cng_wait_ssl(&c, 1, 1), 0);
  EXPECT_EQ(server_cng_wait_ssl(nullptr, 0, 0), 0);
  EXPECT_EQ(server_cng_wait_ssl(nullptr, 1, 1), 0);
}

TEST_F(Bridge, AnswerWrittenBeforeTheWaitIsRead) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  std::uint32_t answer = 0x01020304, got = 0;
  EXPECT_EQ(plat_pipe_send(name.c_str(), &answer, sizeof answer), 1);
  EXPECT_EQ(plat_pipe_wait_client(p, 10000, nullptr), 1);
  EXPECT_EQ(plat_pipe_read(p, &got, sizeof got), 4);
  EXPECT_EQ(got, answer);
  plat_pipe_close(p);
}

TEST_F(Bridge, SecondInstanceIsRefusedAndNotCounted) {
  plat_pipe *held = plat_pipe_create(name.c_str());
  ASSERT_NE(held, nullptr);
  const unsigned char before = ssl_count_now();
  EXPECT_EQ(server_ssl_pipe_serve(), 0);
  EXPECT_EQ(ssl_count_now(), before);
  plat_pipe_close(held);
}

TEST_F(Bridge, WaitEndsAtTheReceiveTimeout) {
  server_recv_timeout = 300;
  const unsigned char before = ssl_count_now();
  std::future<int> waiting = serve();
  EXPECT_EQ(result_of(waiting), 0);
  EXPECT_EQ(ssl_count_now(), static_cast<unsigned char>(before + 1));
  unsigned char c = 0;
  EXPECT_EQ(server_cng_wait_ssl(&c, 1, 1), 0) << "the pipe is gone once the wait has ended";
}

// A negative receive time-out means "no hurry", as for the socket waits:
// the wait still stands well after it began, takes the answer, and a stop
// request still ends it.
TEST_F(Bridge, NegativeTimeoutWaitsForTheAnswer) {
  for (std::int32_t word : {-1, -5000, INT32_MIN}) {
    for (bool stop : {false, true}) {
      server_recv_timeout = word;
      server_stop_request = false;
      const unsigned char before = ssl_count_now();
      std::future<int> waiting = serve();
      ASSERT_TRUE(count_changes_from(before)) << word;
      EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout) << word << " gave up at once";
      if (stop) {
        server_stop_request = true;
      } else {
        unsigned char c = 0;
        EXPECT_EQ(server_cng_wait_ssl(&c, 1, 7), 1) << word;
      }
      EXPECT_EQ(result_of(waiting), stop ? 0 : 1) << word << (stop ? " stopped" : " answered");
    }
  }
}

TEST_F(Bridge, WaitEndsWhenTheServerIsStopped) {
  server_recv_timeout = 3600000;
  const unsigned char before = ssl_count_now();
  std::future<int> waiting = serve();
  ASSERT_TRUE(count_changes_from(before));
  server_stop_request = true;
  EXPECT_EQ(result_of(waiting), 0);
}

}  // namespace
