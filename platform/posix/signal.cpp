// Interrupts arrive at a thread that waits for them, so the callback runs in
// an ordinary thread and may take locks.
#include <atomic>
#include <pthread.h>
#include <signal.h>

#include "platform/platform.h"

namespace {

void (*interrupt_fn)() = nullptr;
sigset_t interrupt_set;
std::atomic<int> interrupt_status{0};

void *interrupt_waiter(void *) {
  int sig = 0;
  while (sigwait(&interrupt_set, &sig) != 0) {
  }
  interrupt_status = 128 + sig;
  interrupt_fn();
  return nullptr;
}

}  // namespace

int plat_on_interrupt(void (*fn)()) {
  interrupt_fn = fn;
  sigemptyset(&interrupt_set);
  sigaddset(&interrupt_set, SIGINT);
  sigaddset(&interrupt_set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &interrupt_set, nullptr) != 0) return 0;
  pthread_t t;
  if (pthread_create(&t, nullptr, interrupt_waiter, nullptr) != 0) return 0;
  pthread_detach(t);
  return 1;
}

int plat_interrupt_status() { return interrupt_status.load(); }
