#include "progress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<std::uint64_t> prefix;   // bytes of the first k files
std::atomic<std::size_t> files_done{0};
std::mutex final_lock;
std::condition_variable final_cv;
int final_report = 0;
bool bar = false;
clock_type::time_point started;

extern "C" void KVT_CALL on_report(int value) {
  if (value == KVT_PROGRESS_FILE) {
    files_done.fetch_add(1);
  } else if (value == KVT_PROGRESS_DONE || value == KVT_PROGRESS_ABORTED || value == KVT_PROGRESS_FAILED) {
    std::lock_guard<std::mutex> hold(final_lock);
    final_report = value;
    final_cv.notify_all();
  }
}

// The tree may change between the count and the walk: the bar's total grows
// to the files really handed out, and a finished run shows them all.
// `final_value` is the run's final report, 0 while it runs.
void draw(int final_value) {
  const std::size_t counted = prefix.size() - 1;
  std::size_t done = files_done.load();
  std::size_t total = done > counted ? done : counted;
  if (final_value == KVT_PROGRESS_DONE) total = done;
  const int width = 30;
  int filled = total == 0 ? width : static_cast<int>(done * width / total);
  char cells[width + 1];
  for (int i = 0; i < width; ++i) cells[i] = i < filled ? '#' : '.';
  cells[width] = '\0';
  double secs = progress_seconds();
  // A file counts as sent when its message goes out: the bytes of the files
  // handed out so far, taken in walk order.
  double mb = static_cast<double>(prefix[done < counted ? done : counted]) / 1e6;
  double rate = secs > 0 ? mb / secs : 0;
  std::fprintf(stderr, "\r  [%s] %zu/%zu files  %.1f MB  %.1f MB/s ", cells, done, total, mb, rate);
  if (final_value != 0) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

kvt_progress_fn progress_start(const std::vector<std::uint64_t> &sizes, bool show_bar) {
  prefix.assign(1, 0);
  for (std::uint64_t s : sizes) prefix.push_back(prefix.back() + s);
  files_done = 0;
  final_report = 0;
  bar = show_bar;
  started = clock_type::now();
  return on_report;
}

int progress_wait() {
  std::unique_lock<std::mutex> hold(final_lock);
  while (final_report == 0) {
    final_cv.wait_for(hold, std::chrono::milliseconds(200));
    if (bar && final_report == 0) {
      hold.unlock();
      draw(0);
      hold.lock();
    }
  }
  if (bar) draw(final_report);
  return final_report;
}

std::size_t progress_files_sent() { return files_done.load(); }

double progress_seconds() {
  return std::chrono::duration<double>(clock_type::now() - started).count();
}
