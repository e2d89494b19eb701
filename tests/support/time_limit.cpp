#include "support/time_limit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

time_limit::time_limit(int seconds, std::string what) {
  watch_ = std::thread([this, seconds, what = std::move(what)] {
    std::unique_lock<std::mutex> hold(lock_);
    if (!done_changed_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; }))
      end_test_program(what, seconds);
  });
}

time_limit::~time_limit() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
  }
  done_changed_.notify_all();
  watch_.join();
}

void join_within(std::thread &t, int seconds, const std::string &what) {
  time_limit limit(seconds, what);
  t.join();
}

void end_test_program(const std::string &what, int seconds) {
  // stderr: the test may hold stdout captured.
  std::fprintf(stderr, "\nFAILED: no %s within %d s; the test program ends here\n", what.c_str(), seconds);
  std::fflush(stderr);
  std::_Exit(1);
}
