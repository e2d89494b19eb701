// Threads, mutex and manual-reset event over the Win32 kernel objects. The
// opaque records are the object handles themselves.
#include "platform/platform.h"

#include <windows.h>
#include <process.h>

#include <new>

namespace {

struct start_record {
  plat_thread_fn fn;
  void *arg;
};

// _beginthreadex wants the stdcall convention; the library's functions are
// plain ones.
unsigned __stdcall trampoline(void *p) {
  start_record r = *static_cast<start_record *>(p);
  delete static_cast<start_record *>(p);
  return r.fn(r.arg);
}

HANDLE handle_of(void *p) { return static_cast<HANDLE>(p); }

}  // namespace

plat_thread *plat_thread_start(plat_thread_fn fn, void *arg) {
  auto *r = new (std::nothrow) start_record{fn, arg};
  if (r == nullptr) return nullptr;
  std::uintptr_t h = _beginthreadex(nullptr, 0, trampoline, r, 0, nullptr);
  if (h == 0) {
    delete r;
    return nullptr;
  }
  return reinterpret_cast<plat_thread *>(h);
}

void plat_thread_join(plat_thread *t) {
  if (t == nullptr) return;
  WaitForSingleObject(handle_of(t), INFINITE);
  CloseHandle(handle_of(t));
}

void plat_thread_detach(plat_thread *t) {
  if (t != nullptr) CloseHandle(handle_of(t));
}

plat_mutex *plat_mutex_create() { return reinterpret_cast<plat_mutex *>(CreateMutexW(nullptr, FALSE, nullptr)); }
void plat_mutex_lock(plat_mutex *m) { WaitForSingleObject(handle_of(m), INFINITE); }
bool plat_mutex_trylock(plat_mutex *m) { return WaitForSingleObject(handle_of(m), 0) == WAIT_OBJECT_0; }
void plat_mutex_unlock(plat_mutex *m) { ReleaseMutex(handle_of(m)); }
void plat_mutex_destroy(plat_mutex *m) {
  if (m != nullptr) CloseHandle(handle_of(m));
}

plat_event *plat_event_create(bool signalled) {
  return reinterpret_cast<plat_event *>(CreateEventW(nullptr, TRUE, signalled ? TRUE : FALSE, nullptr));
}
void plat_event_set(plat_event *e) { SetEvent(handle_of(e)); }
void plat_event_reset(plat_event *e) { ResetEvent(handle_of(e)); }
int plat_event_wait(plat_event *e, std::uint32_t timeout_ms) {
  return WaitForSingleObject(handle_of(e), timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}
void plat_event_destroy(plat_event *e) {
  if (e != nullptr) CloseHandle(handle_of(e));
}

void plat_sleep_ms(std::uint32_t ms) { Sleep(ms); }
