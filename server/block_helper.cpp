#include "server/block_helper.h"

#include "platform/platform.h"

namespace {

constexpr std::uint32_t FOREVER = 0xFFFFFFFFu;

void run_job(block_helper *h) {
  if (h->failed == 0) h->failed = h->job(h->ctx, h->data, h->n);
}

unsigned helper_main(void *arg) {
  auto *h = static_cast<block_helper *>(arg);
  for (;;) {
    plat_event_wait(h->ready, FOREVER);
    plat_event_reset(h->ready);
    if (h->quit) return 0;
    run_job(h);
    plat_event_set(h->idle);
  }
}

void release_events(block_helper *h) {
  plat_event_destroy(h->ready);
  plat_event_destroy(h->idle);
  h->ready = nullptr;
  h->idle = nullptr;
}

}  // namespace

void block_helper_start(block_helper *h, block_job job, void *ctx, bool threaded) {
  *h = block_helper{};
  h->job = job;
  h->ctx = ctx;
  if (!threaded) return;
  h->ready = plat_event_create(false);
  h->idle = plat_event_create(true);
  if (h->ready != nullptr && h->idle != nullptr) h->thread = plat_thread_start(helper_main, h);
  if (h->thread == nullptr) release_events(h);
}

void block_helper_submit(block_helper *h, std::uint8_t *data, std::uint32_t n) {
  if (h->thread == nullptr) {
    h->data = data;
    h->n = n;
    run_job(h);
    return;
  }
  plat_event_wait(h->idle, FOREVER);
  plat_event_reset(h->idle);
  h->data = data;
  h->n = n;
  plat_event_set(h->ready);
}

error_code block_helper_wait(block_helper *h) {
  if (h->thread != nullptr) plat_event_wait(h->idle, FOREVER);
  return h->failed;
}

error_code block_helper_stop(block_helper *h) {
  if (h->thread != nullptr) {
    plat_event_wait(h->idle, FOREVER);
    h->quit = true;
    plat_event_set(h->ready);
    plat_thread_join(h->thread);
    h->thread = nullptr;
    release_events(h);
  }
  return h->failed;
}
