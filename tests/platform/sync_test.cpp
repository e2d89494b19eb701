#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace {

TEST(PlatformEvent, ManualResetStaysUntilChanged) {
  plat_event *e = plat_event_create(false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(plat_event_wait(e, 0), 0);
  EXPECT_EQ(plat_event_wait(e, 20), 0);
  plat_event_set(e);
  // A manual-reset event wakes every wait until it is reset.
  EXPECT_EQ(plat_event_wait(e, 0), 1);
  EXPECT_EQ(plat_event_wait(e, 0), 1);
  plat_event_set(e);
  EXPECT_EQ(plat_event_wait(e, 0), 1);
  plat_event_reset(e);
  EXPECT_EQ(plat_event_wait(e, 0), 0);
  plat_event_reset(e);
  EXPECT_EQ(plat_event_wait(e, 0), 0);
  plat_event_destroy(e);

  plat_event *on = plat_event_create(true);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(plat_event_wait(on, 0), 1);
  plat_event_destroy(on);
}

struct waiter {
  plat_event *go;
  plat_event *started;
  std::atomic<int> result{-1};
};

unsigned wait_for_go(void *arg) {
  auto *w = static_cast<waiter *>(arg);
  plat_event_set(w->started);
  w->result = plat_event_wait(w->go, 60000);
  return 0;
}

TEST(PlatformEvent, SetWakesEveryWaitingThread) {
  waiter w[3];
  plat_event *go = plat_event_create(false);
  plat_thread *t[3] = {};
  for (int i = 0; i < 3; ++i) {
    w[i].go = go;
    w[i].started = plat_event_create(false);
    t[i] = plat_thread_start(wait_for_go, &w[i]);
    ASSERT_NE(t[i], nullptr);
    ASSERT_EQ(plat_event_wait(w[i].started, 60000), 1);
  }
  plat_event_set(go);
  for (int i = 0; i < 3; ++i) {
    plat_thread_join(t[i]);
    EXPECT_EQ(w[i].result.load(), 1) << "thread " << i;
    plat_event_destroy(w[i].started);
  }
  plat_event_destroy(go);
}

struct counter {
  plat_mutex *m;
  long value = 0;   // deliberately not atomic: the mutex guards it
};

unsigned add_many(void *arg) {
  auto *c = static_cast<counter *>(arg);
  for (int i = 0; i < 20000; ++i) {
    plat_mutex_lock(c->m);
    long v = c->value;
    c->value = v + 1;
    plat_mutex_unlock(c->m);
  }
  return 7;
}

TEST(PlatformMutex, SerialisesThreads) {
  counter c;
  c.m = plat_mutex_create();
  ASSERT_NE(c.m, nullptr);
  plat_thread *t[4];
  for (auto &th : t) {
    th = plat_thread_start(add_many, &c);
    ASSERT_NE(th, nullptr);
  }
  for (auto *th : t) plat_thread_join(th);
  EXPECT_EQ(c.value, 4 * 20000);
  // The mutex may be taken again by the same thread after it was released.
  plat_mutex_lock(c.m);
  plat_mutex_unlock(c.m);
  plat_mutex_destroy(c.m);
}

struct try_from_afar {
  plat_mutex *m;
  std::atomic<int> taken{-1};
};

unsigned try_from_another_thread(void *arg) {
  auto *t = static_cast<try_from_afar *>(arg);
  const bool taken = plat_mutex_trylock(t->m);
  if (taken) plat_mutex_unlock(t->m);
  t->taken = taken ? 1 : 0;
  return 0;
}

// A try fails while another thread holds the mutex and takes it once it is
// free; the holder itself may take it again, as with a blocking lock.
TEST(PlatformMutex, TryTakesOnlyAFreeMutex) {
  try_from_afar held, freed;
  held.m = freed.m = plat_mutex_create();
  ASSERT_NE(held.m, nullptr);
  plat_mutex_lock(held.m);
  EXPECT_TRUE(plat_mutex_trylock(held.m));
  plat_mutex_unlock(held.m);
  plat_thread *t = plat_thread_start(try_from_another_thread, &held);
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_EQ(held.taken.load(), 0);
  plat_mutex_unlock(held.m);
  t = plat_thread_start(try_from_another_thread, &freed);
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_EQ(freed.taken.load(), 1);
  plat_mutex_destroy(held.m);
}

unsigned signal_done(void *arg) {
  plat_event_set(static_cast<plat_event *>(arg));
  return 0;
}

TEST(PlatformThread, DetachedThreadRunsOn) {
  plat_event *done = plat_event_create(false);
  plat_thread *t = plat_thread_start(signal_done, done);
  ASSERT_NE(t, nullptr);
  plat_thread_detach(t);
  EXPECT_EQ(plat_event_wait(done, 60000), 1);
  plat_event_destroy(done);
}

TEST(PlatformRandom, FillsWithFreshBytes) {
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_EQ(plat_secure_random(a, sizeof a), 1);
  ASSERT_EQ(plat_secure_random(b, sizeof b), 1);
  EXPECT_NE(0, std::memcmp(a, b, sizeof a));
  EXPECT_EQ(plat_secure_random(a, 0), 1);
}

}  // namespace
