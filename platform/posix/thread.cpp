// Threads, mutex and manual-reset event over pthreads.
#include "platform/platform.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

struct plat_thread {
  pthread_t id;
};

namespace {

struct thread_start {
  plat_thread_fn fn;
  void *arg;
};

void *thread_main(void *p) {
  thread_start start = *static_cast<thread_start *>(p);
  delete static_cast<thread_start *>(p);
  start.fn(start.arg);
  return nullptr;
}

timespec monotonic_deadline(std::uint32_t ms) {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

}  // namespace

plat_thread *plat_thread_start(plat_thread_fn fn, void *arg) {
  auto *t = new (std::nothrow) plat_thread{};
  auto *start = new (std::nothrow) thread_start{fn, arg};
  if (t == nullptr || start == nullptr || fn == nullptr ||
      pthread_create(&t->id, nullptr, thread_main, start) != 0) {
    delete t;
    delete start;
    return nullptr;
  }
  return t;
}

void plat_thread_join(plat_thread *t) {
  if (t == nullptr) return;
  pthread_join(t->id, nullptr);
  delete t;
}

void plat_thread_detach(plat_thread *t) {
  if (t == nullptr) return;
  pthread_detach(t->id);
  delete t;
}

// Recursive, as a Windows mutex may be taken again by the thread that owns it.
struct plat_mutex {
  pthread_mutex_t m;
};

plat_mutex *plat_mutex_create() {
  auto *m = new (std::nothrow) plat_mutex{};
  if (m == nullptr) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&m->m, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

void plat_mutex_lock(plat_mutex *m) { pthread_mutex_lock(&m->m); }
bool plat_mutex_trylock(plat_mutex *m) { return pthread_mutex_trylock(&m->m) == 0; }
void plat_mutex_unlock(plat_mutex *m) { pthread_mutex_unlock(&m->m); }

void plat_mutex_destroy(plat_mutex *m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}

struct plat_event {
  pthread_mutex_t m;
  pthread_cond_t cv;
  bool signalled;
};

plat_event *plat_event_create(bool signalled) {
  auto *e = new (std::nothrow) plat_event{};
  if (e == nullptr) return nullptr;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Time-outs measured on the monotonic clock do not jump with the wall clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  bool ok = pthread_mutex_init(&e->m, nullptr) == 0;
  if (ok && pthread_cond_init(&e->cv, &attr) != 0) {
    pthread_mutex_destroy(&e->m);
    ok = false;
  }
  pthread_condattr_destroy(&attr);
  if (!ok) {
    delete e;
    return nullptr;
  }
  e->signalled = signalled;
  return e;
}

void plat_event_set(plat_event *e) {
  pthread_mutex_lock(&e->m);
  e->signalled = true;
  pthread_cond_broadcast(&e->cv);  // manual reset: every waiter is released
  pthread_mutex_unlock(&e->m);
}

void plat_event_reset(plat_event *e) {
  pthread_mutex_lock(&e->m);
  e->signalled = false;
  pthread_mutex_unlock(&e->m);
}

int plat_event_wait(plat_event *e, std::uint32_t timeout_ms) {
  constexpr std::uint32_t infinite = 0xFFFFFFFFu;  // as Windows' INFINITE
  pthread_mutex_lock(&e->m);
  if (!e->signalled && timeout_ms != 0) {
    if (timeout_ms == infinite) {
      while (!e->signalled) pthread_cond_wait(&e->cv, &e->m);
    } else {
      timespec deadline = monotonic_deadline(timeout_ms);
      while (!e->signalled)
        if (pthread_cond_timedwait(&e->cv, &e->m, &deadline) == ETIMEDOUT) break;
    }
  }
  int result = e->signalled ? 1 : 0;
  pthread_mutex_unlock(&e->m);
  return result;
}

void plat_event_destroy(plat_event *e) {
  if (e == nullptr) return;
  pthread_cond_destroy(&e->cv);
  pthread_mutex_destroy(&e->m);
  delete e;
}

void plat_sleep_ms(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
