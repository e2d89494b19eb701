// Console control events arrive on a thread of the system's making, so the
// callback may take locks.
#include <windows.h>

#include "platform/platform.h"

namespace {

void (*interrupt_fn)() = nullptr;
volatile LONG interrupt_seen = 0;
volatile LONG interrupt_status = 0;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (InterlockedExchange(&interrupt_seen, 1) == 0) {
        // The close is the console's request to end, as SIGTERM is a shell's.
        InterlockedExchange(&interrupt_status, event == CTRL_CLOSE_EVENT ? 128 + 15 : 128 + 2);
        interrupt_fn();
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int plat_on_interrupt(void (*fn)()) {
  interrupt_fn = fn;
  return SetConsoleCtrlHandler(on_console_event, TRUE) ? 1 : 0;
}

int plat_interrupt_status() { return static_cast<int>(InterlockedCompareExchange(&interrupt_status, 0, 0)); }
