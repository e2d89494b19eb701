// A bound for a wait that has none of its own: a call into the library that
// may block, a join. When the bound passes first, the test fails with what
// did not happen and its program ends at once, since a thread still blocked
// can be neither joined nor left behind with the test's objects.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class time_limit {
public:
  // `what` names the event awaited, e.g. "client_put of the tree returning".
  time_limit(int seconds, std::string what);
  ~time_limit();   // the event came: the watch ends
  time_limit(const time_limit &) = delete;
  time_limit &operator=(const time_limit &) = delete;

private:
  std::mutex lock_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watch_;
};

// Joins t, or fails the test naming `what` once `seconds` have passed.
void join_within(std::thread &t, int seconds, const std::string &what);

// Fails the test: `what` did not happen within `seconds`; the program ends.
[[noreturn]] void end_test_program(const std::string &what, int seconds);
