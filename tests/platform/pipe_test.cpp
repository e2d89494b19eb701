#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/unique_name.h"

namespace {

// The bridge's pipe as the server end and the device application use it:
// the server creates it and waits, the application opens it, writes 4 bytes
// and closes.
class PlatformPipe : public ::testing::Test {
protected:
  std::string name = "KVT_TEST\\" + unique_name("pipe_");
};

struct sender {
  const char *name;
  std::uint32_t value;
  plat_event *go;   // null: send at once
  int result = -1;
};

unsigned send_value(void *arg) {
  auto *s = static_cast<sender *>(arg);
  if (s->go != nullptr) plat_event_wait(s->go, 60000);
  // The server may not be waiting yet: try until the pipe can be opened.
  for (int i = 0; i < 600; ++i) {
    s->result = plat_pipe_send(s->name, &s->value, sizeof s->value);
    if (s->result == 1) break;
    plat_sleep_ms(100);
  }
  return 0;
}

TEST_F(PlatformPipe, ClientDuringTheWaitDeliversItsAnswer) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  sender s{name.c_str(), 0x01020304u, nullptr};
  plat_thread *t = plat_thread_start(send_value, &s);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(plat_pipe_wait_client(p, 60000, nullptr), 1);
  std::uint32_t got = 0;
  EXPECT_EQ(plat_pipe_read(p, &got, sizeof got), 4);
  EXPECT_EQ(got, 0x01020304u);
  plat_thread_join(t);
  EXPECT_EQ(s.result, 1);
  plat_pipe_close(p);
}

TEST_F(PlatformPipe, ClientBeforeTheWaitCounts) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  std::uint32_t value = 7;
  // Opened, written and closed before the server begins to wait.
  ASSERT_EQ(plat_pipe_send(name.c_str(), &value, sizeof value), 1);
  ASSERT_EQ(plat_pipe_wait_client(p, 60000, nullptr), 1);
  std::uint32_t got = 0;
  EXPECT_EQ(plat_pipe_read(p, &got, sizeof got), 4);
  EXPECT_EQ(got, 7u);
  plat_pipe_close(p);
}

TEST_F(PlatformPipe, SecondClientFindsThePipeBusy) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  std::uint32_t first = 1, second = 2;
  ASSERT_EQ(plat_pipe_send(name.c_str(), &first, sizeof first), 1);
  EXPECT_EQ(plat_pipe_send(name.c_str(), &second, sizeof second), 0);
  ASSERT_EQ(plat_pipe_wait_client(p, 60000, nullptr), 1);
  std::uint32_t got = 0;
  EXPECT_EQ(plat_pipe_read(p, &got, sizeof got), 4);
  EXPECT_EQ(got, 1u);
  plat_pipe_close(p);
}

TEST_F(PlatformPipe, OneInstanceAtATime) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(plat_pipe_create(name.c_str()), nullptr);
  plat_pipe_close(p);
  // Once closed, the name is free again, and nobody waits on it.
  std::uint32_t value = 1;
  EXPECT_EQ(plat_pipe_send(name.c_str(), &value, sizeof value), 0);
  plat_pipe *again = plat_pipe_create(name.c_str());
  ASSERT_NE(again, nullptr);
  plat_pipe_close(again);
}

TEST_F(PlatformPipe, SendWithoutAPipeFails) {
  std::uint32_t value = 1;
  EXPECT_EQ(plat_pipe_send(name.c_str(), &value, sizeof value), 0);
}

TEST_F(PlatformPipe, WaitEndsAtTheTimeOut) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(plat_pipe_wait_client(p, 200, nullptr), 0);
  plat_pipe_close(p);
}

struct canceller {
  std::atomic<bool> *flag;
  plat_event *waiting;
};

unsigned cancel_later(void *arg) {
  auto *c = static_cast<canceller *>(arg);
  plat_event_wait(c->waiting, 60000);
  plat_sleep_ms(100);
  *c->flag = true;
  return 0;
}

TEST_F(PlatformPipe, WaitEndsWhenCancelled) {
  plat_pipe *p = plat_pipe_create(name.c_str());
  ASSERT_NE(p, nullptr);
  std::atomic<bool> cancel{true};
  EXPECT_EQ(plat_pipe_wait_client(p, 60000, &cancel), 0);   // already cancelled

  cancel = false;
  canceller c{&cancel, plat_event_create(false)};
  plat_thread *t = plat_thread_start(cancel_later, &c);
  ASSERT_NE(t, nullptr);
  plat_event_set(c.waiting);
  // Without the flag this would wait ten minutes, past the test's limit.
  EXPECT_EQ(plat_pipe_wait_client(p, 600000, &cancel), 0);
  plat_thread_join(t);
  plat_event_destroy(c.waiting);
  plat_pipe_close(p);
  // The pipe can be made again after a cancelled wait.
  plat_pipe *again = plat_pipe_create(name.c_str());
  ASSERT_NE(again, nullptr);
  plat_pipe_close(again);
}

}  // namespace
