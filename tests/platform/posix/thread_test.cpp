#include "platform/platform.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr std::uint32_t kLongWait = 60000;  // only reached when something is broken

TEST(PlatformThread, StartRunsTheFunctionAndJoinWaitsForIt) {
  struct job {
    int input;
    int output;
  } j{20, 0};
  plat_thread *t = plat_thread_start([](void *p) -> unsigned {
    auto *jp = static_cast<job *>(p);
    jp->output = jp->input + 1;
    return 0;
  }, &j);
  ASSERT_NE(t, nullptr);
  plat_thread_join(t);
  EXPECT_EQ(j.output, 21);
}

TEST(PlatformThread, DetachedThreadRunsOn) {
  plat_event *done = plat_event_create(false);
  ASSERT_NE(done, nullptr);
  plat_thread *t = plat_thread_start([](void *p) -> unsigned {
    plat_event_set(static_cast<plat_event *>(p));
    return 0;
  }, done);
  ASSERT_NE(t, nullptr);
  plat_thread_detach(t);
  EXPECT_EQ(plat_event_wait(done, kLongWait), 1);
  plat_event_destroy(done);
}

TEST(PlatformMutex, SerialisesThreadsAndMayBeTakenAgainByItsOwner) {
  struct shared {
    plat_mutex *m;
    long counter;
  } s{plat_mutex_create(), 0};
  ASSERT_NE(s.m, nullptr);
  auto work = [](void *p) -> unsigned {
    auto *sp = static_cast<shared *>(p);
    for (int i = 0; i < 20000; ++i) {
      plat_mutex_lock(sp->m);
      plat_mutex_lock(sp->m);  // Windows mutexes are recursive
      long v = sp->counter;
      sp->counter = v + 1;
      plat_mutex_unlock(sp->m);
      plat_mutex_unlock(sp->m);
    }
    return 0;
  };
  std::vector<plat_thread *> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(plat_thread_start(work, &s));
  for (plat_thread *t : threads) {
    ASSERT_NE(t, nullptr);
    plat_thread_join(t);
  }
  EXPECT_EQ(s.counter, 80000);
  plat_mutex_destroy(s.m);
}

TEST(PlatformEvent, ManualResetStateSticksUntilChanged) {
  plat_event *e = plat_event_create(false);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(plat_event_wait(e, 0), 0);
  EXPECT_EQ(plat_event_wait(e, 30), 0);  // a timed wait on a reset event times out
  plat_event_set(e);
  EXPECT_EQ(plat_event_wait(e, 0), 1);
  EXPECT_EQ(plat_event_wait(e, 0), 1);  // a wait does not reset it
  plat_event_set(e);
  EXPECT_EQ(plat_event_wait(e, 0), 1);
  plat_event_reset(e);
  EXPECT_EQ(plat_event_wait(e, 0), 0);
  plat_event_reset(e);
  EXPECT_EQ(plat_event_wait(e, 0), 0);
  plat_event_destroy(e);

  plat_event *initially_set = plat_event_create(true);
  ASSERT_NE(initially_set, nullptr);
  EXPECT_EQ(plat_event_wait(initially_set, 0), 1);
  plat_event_destroy(initially_set);
}

TEST(PlatformEvent, SetFromAnotherThreadWakesEveryWaiter) {
  struct shared {
    plat_event *go;
    plat_event *ready[3];
    std::atomic<int> woken{0};
  } s{};
  s.go = plat_event_create(false);
  ASSERT_NE(s.go, nullptr);
  std::vector<plat_thread *> threads;
  struct arg {
    shared *s;
    int i;
  } args[3];
  for (int i = 0; i < 3; ++i) {
    s.ready[i] = plat_event_create(false);
    args[i] = {&s, i};
    threads.push_back(plat_thread_start([](void *p) -> unsigned {
      auto *a = static_cast<arg *>(p);
      plat_event_set(a->s->ready[a->i]);
      if (plat_event_wait(a->s->go, kLongWait) == 1) ++a->s->woken;
      return 0;
    }, &args[i]));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (plat_event *r : s.ready) EXPECT_EQ(plat_event_wait(r, kLongWait), 1);
  plat_event_set(s.go);
  for (plat_thread *t : threads) plat_thread_join(t);
  EXPECT_EQ(s.woken.load(), 3);
  EXPECT_EQ(plat_event_wait(s.go, 0), 1);  // still set after releasing them
  for (plat_event *r : s.ready) plat_event_destroy(r);
  plat_event_destroy(s.go);
}

}  // namespace
