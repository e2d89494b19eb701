#include "interrupt.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "KVT_xfer.h"
#include "platform.h"

namespace {

// Runs on a thread of its own, never in a signal handler. The transfer's
// session may open after the first request, so it is asked again until the
// process ends; the tool's main thread ends it once the transfer returns.
void on_interrupt() {
  for (;;) {
    client_put_abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

bool watch_interrupts() { return plat_on_interrupt(on_interrupt) == 1; }

int interrupted_exit() {
  const int status = plat_interrupt_status();
  if (status != 0) std::fprintf(stderr, "kvt: interrupted\n");
  return status;
}
