#include "common/block_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

std::atomic<pipeline_shortage> shortage{pipeline_shortage::none};

int run_step(block_step step, void *ctx, const file_block &b, error_code *err) {
  return step == nullptr || step(ctx, b, err);
}

int run_serial(const block_steps &s, std::uint32_t size, std::uint8_t *buffer, error_code *err) {
  for (std::uint32_t offset = 0; offset < size;) {
    const file_block b{buffer, std::min(size - offset, FILE_BLOCK), offset};
    if (!run_step(s.take, s.ctx, b, err) || !run_step(s.work, s.ctx, b, err) || !run_step(s.give, s.ctx, b, err))
      return 0;
    offset += b.n;
  }
  return 1;
}

// The helper thread and the one block it works on. Its destructor waits for
// that block and joins the thread, so no step outlives the run.
class block_helper {
 public:
  explicit block_helper(const block_steps &s) : steps_(s) {}
  block_helper(const block_helper &) = delete;
  block_helper &operator=(const block_helper &) = delete;

  // A thread that cannot be had is no failure: the caller goes the serial road.
  bool start() {
    try {
      if (shortage.load() == pipeline_shortage::thread)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      thread_ = std::thread(&block_helper::main, this);
      return true;
    } catch (const std::system_error &) {
      return false;
    } catch (const std::bad_alloc &) {
      return false;
    }
  }

  ~block_helper() {
    if (!thread_.joinable()) return;
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [this] { return !busy_; });
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void submit(const file_block &b) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      job_ = b;
      busy_ = true;
    }
    changed_.notify_all();
  }

  // Waits for the block handed over; 1, or 0 with its *err.
  int wait(error_code *err) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !busy_; });
    if (ok_) return 1;
    *err = failure_;
    return 0;
  }

 private:
  void main() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return busy_ || quit_; });
      if (!busy_) return;
      const file_block b = job_;
      hold.unlock();
      error_code e = 0;
      const int ok = run_step(steps_.work, steps_.ctx, b, &e);
      hold.lock();
      ok_ = ok != 0;
      failure_ = e;
      busy_ = false;
      changed_.notify_all();
    }
  }

  const block_steps &steps_;
  std::mutex lock_;
  std::condition_variable changed_;
  file_block job_{};
  bool busy_ = false;   // a block is handed over and not yet done
  bool quit_ = false;
  bool ok_ = true;
  error_code failure_ = 0;
  std::thread thread_;
};

// Block i is taken into one buffer while block i-1 is at work in the other;
// block i-1 is given once block i is handed to the helper.
int run_threaded(const block_steps &s, std::uint32_t size, std::uint8_t *const buffer[2], block_helper *helper,
                 error_code *err) {
  file_block at_work{};
  bool working = false;
  for (std::uint32_t offset = 0, k = 0; offset < size; k ^= 1) {
    const file_block b{buffer[k], std::min(size - offset, FILE_BLOCK), offset};
    if (!run_step(s.take, s.ctx, b, err)) return 0;
    if (working && !helper->wait(err)) return 0;
    helper->submit(b);
    if (working && !run_step(s.give, s.ctx, at_work, err)) return 0;
    at_work = b;
    working = true;
    offset += b.n;
  }
  return !working || (helper->wait(err) && run_step(s.give, s.ctx, at_work, err));
}

struct spare_buffer {
  std::uint8_t *data;
  ~spare_buffer() { std::free(data); }
};

}  // namespace

int run_block_pipeline(const block_steps &steps, std::uint32_t size, std::uint8_t *first, error_code *err) {
  if (size <= FILE_BLOCK) return run_serial(steps, size, first, err);
  const bool short_of_buffer = shortage.load() == pipeline_shortage::buffer;
  spare_buffer second{short_of_buffer ? nullptr : static_cast<std::uint8_t *>(std::malloc(FILE_BLOCK))};
  if (second.data == nullptr) return run_serial(steps, size, first, err);
  block_helper helper(steps);   // joined before the buffer it works in is freed
  if (!helper.start()) {
    std::free(second.data);     // the serial road needs one buffer only
    second.data = nullptr;
    return run_serial(steps, size, first, err);
  }
  std::uint8_t *const buffers[2] = {first, second.data};
  return run_threaded(steps, size, buffers, &helper, err);
}

void block_pipeline_set_shortage(pipeline_shortage s) { shortage.store(s); }
