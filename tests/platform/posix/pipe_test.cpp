#include "platform/platform.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "support/child_process.h"

namespace {

constexpr std::uint32_t kLongWait = 60000;  // only reached when something is broken

// A name of this test process's own, so that parallel runs never meet.
std::string pipe_name(const char *what) {
  return std::string("KVT_TEST\\") + what + "_" + std::to_string(getpid());
}

std::uint32_t read_answer(plat_pipe *p) {
  std::uint32_t value = 0;
  EXPECT_EQ(plat_pipe_read(p, &value, sizeof value), static_cast<long>(sizeof value));
  return value;
}

TEST(PlatformPipe, HasOneInstanceWhileItExists) {
  std::string name = pipe_name("instance");
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(plat_pipe_create(name.c_str()), nullptr);
  plat_pipe_close(p);
  plat_pipe *again = plat_pipe_create(name.c_str());  // the name is free again
  EXPECT_NE(again, nullptr);
  plat_pipe_close(again);
}

TEST(PlatformPipe, SendWithNobodyWaitingFails) {
  std::uint32_t value = 7;
  EXPECT_EQ(plat_pipe_send(pipe_name("nobody").c_str(), &value, sizeof value), 0);
  plat_pipe *p = plat_pipe_create(pipe_name("closed").c_str());
  ASSERT_NE(p, nullptr);
  plat_pipe_close(p);
  EXPECT_EQ(plat_pipe_send(pipe_name("closed").c_str(), &value, sizeof value), 0);
}

TEST(PlatformPipe, ClientThatSentBeforeTheWaitIsRead) {
  std::string name = pipe_name("before");
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  std::uint32_t value = 0x01020304;
  ASSERT_EQ(plat_pipe_send(name.c_str(), &value, sizeof value), 1);  // opened, written, closed
  std::atomic<bool> cancel{false};
  ASSERT_EQ(plat_pipe_wait_client(p, kLongWait, &cancel), 1);
  EXPECT_EQ(read_answer(p), 0x01020304u);
  EXPECT_EQ(plat_pipe_read(p, &value, sizeof value), 0);  // the client has closed
  plat_pipe_close(p);
}

TEST(PlatformPipe, ClientThatSendsDuringTheWaitIsRead) {
  struct shared {
    std::string name;
    plat_event *waiting;
    int sent;
  } s{pipe_name("during"), plat_event_create(false), -1};
  plat_pipe *p = plat_pipe_create(s.name.c_str());
  ASSERT_NE(p, nullptr);
  plat_thread *sender = plat_thread_start([](void *arg) -> unsigned {
    auto *sp = static_cast<shared *>(arg);
    plat_event_wait(sp->waiting, kLongWait);
    plat_sleep_ms(50);  // lets the wait begin; the delivery holds either way
    std::uint32_t value = 9;
    sp->sent = plat_pipe_send(sp->name.c_str(), &value, sizeof value);
    return 0;
  }, &s);
  ASSERT_NE(sender, nullptr);
  plat_event_set(s.waiting);
  EXPECT_EQ(plat_pipe_wait_client(p, kLongWait, nullptr), 1);
  EXPECT_EQ(read_answer(p), 9u);
  plat_thread_join(sender);
  EXPECT_EQ(s.sent, 1);
  plat_pipe_close(p);
  plat_event_destroy(s.waiting);
}

TEST(PlatformPipe, SecondClientWhileOneWaitsFindsThePipeBusy) {
  std::string name = pipe_name("busy");
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  std::uint32_t first = 1, second = 2;
  ASSERT_EQ(plat_pipe_send(name.c_str(), &first, sizeof first), 1);
  EXPECT_EQ(plat_pipe_send(name.c_str(), &second, sizeof second), 0);
  ASSERT_EQ(plat_pipe_wait_client(p, kLongWait, nullptr), 1);
  EXPECT_EQ(read_answer(p), 1u);
  plat_pipe_close(p);
}

TEST(PlatformPipe, WaitWithoutClientTimesOut) {
  plat_pipe *p = plat_pipe_create(pipe_name("timeout").c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(plat_pipe_wait_client(p, 300, nullptr), 0);
  EXPECT_EQ(plat_pipe_wait_client(p, 0, nullptr), 0);
  std::uint32_t value;
  EXPECT_EQ(plat_pipe_read(p, &value, sizeof value), -1);  // nobody connected
  plat_pipe_close(p);
}

TEST(PlatformPipe, CancelFlagEndsTheWait) {
  struct shared {
    plat_pipe *p;
    std::atomic<bool> cancel;
    plat_event *waiting, *done;
    int result;
  } s{plat_pipe_create(pipe_name("cancel").c_str()), false, plat_event_create(false), plat_event_create(false), -1};
  ASSERT_NE(s.p, nullptr);
  plat_thread *waiter = plat_thread_start([](void *arg) -> unsigned {
    auto *sp = static_cast<shared *>(arg);
    plat_event_set(sp->waiting);
    sp->result = plat_pipe_wait_client(sp->p, kLongWait, &sp->cancel);
    plat_event_set(sp->done);
    return 0;
  }, &s);
  ASSERT_NE(waiter, nullptr);
  ASSERT_EQ(plat_event_wait(s.waiting, kLongWait), 1);
  s.cancel = true;
  // Far less than the wait's own time-out: only the flag can end it in time.
  EXPECT_EQ(plat_event_wait(s.done, 20000), 1);
  plat_thread_join(waiter);
  EXPECT_EQ(s.result, 0);
  std::atomic<bool> already{true};
  EXPECT_EQ(plat_pipe_wait_client(s.p, kLongWait, &already), 0);
  plat_pipe_close(s.p);
  plat_event_destroy(s.waiting);
  plat_event_destroy(s.done);
}

TEST(PlatformPipe, ClientOfAnotherUserIsNotAccepted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string name = pipe_name("stranger");
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  child_process child;
  ASSERT_TRUE(child.start([&name] {
    std::uint32_t value = 5;
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    return plat_pipe_send(name.c_str(), &value, sizeof value) == 1 ? 0 : 1;
  }));
  int code = -1;
  ASSERT_TRUE(child.wait(20000, &code));
  ASSERT_EQ(code, 0);  // it could open, as the name is visible to all
  EXPECT_EQ(plat_pipe_wait_client(p, 500, nullptr), 0);
  // Its refusal leaves the pipe free for the right client.
  std::uint32_t value = 6;
  ASSERT_EQ(plat_pipe_send(name.c_str(), &value, sizeof value), 1);
  ASSERT_EQ(plat_pipe_wait_client(p, kLongWait, nullptr), 1);
  EXPECT_EQ(read_answer(p), 6u);
  plat_pipe_close(p);
}

}  // namespace
