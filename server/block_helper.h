// A thread of a handler's own that works on one block (deciphers and writes
// it, or reads and enciphers it) while the handler moves the next one over
// the connection. Jobs run one at a time, in the order given, so a cipher
// chain goes on from one block to the next.
#pragma once

#include <cstdint>

#include "common/error.h"

struct plat_thread;
struct plat_event;

// 0 when the block is done, else the code the handler reports.
using block_job = error_code (*)(void *ctx, std::uint8_t *data, std::uint32_t n);

struct block_helper {
  block_job job = nullptr;
  void *ctx = nullptr;
  plat_thread *thread = nullptr;   // null: jobs run on the caller's thread
  plat_event *ready = nullptr;     // a job is waiting (or quit is set)
  plat_event *idle = nullptr;      // no job is running
  std::uint8_t *data = nullptr;
  std::uint32_t n = 0;
  bool quit = false;
  error_code failed = 0;           // the first job's failure; later jobs are skipped
};

// With `threaded` a thread is started; without it, or when no thread can be
// had, every job runs within block_helper_submit.
void block_helper_start(block_helper *h, block_job job, void *ctx, bool threaded);
// Waits until the previous job is done, then hands over this one: the data
// stay the helper's until the next submit or wait returns.
void block_helper_submit(block_helper *h, std::uint8_t *data, std::uint32_t n);
// Waits until the job handed over is done; the first failure so far, or 0.
error_code block_helper_wait(block_helper *h);
// Waits, ends and joins the thread; the first failure, or 0. Safe to call
// again.
error_code block_helper_stop(block_helper *h);

// Stops the helper on every way out of a handler, so that its thread never
// outlives the request.
struct block_helper_guard {
  block_helper *h;
  ~block_helper_guard() { block_helper_stop(h); }
};
