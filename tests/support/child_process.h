// A process that a test starts and owns. However the test ends (a failed
// assertion, an exception, the test program killed), the process ends with
// it: the destructor kills it by its id and reaps it, and the kernel kills it
// when the test program dies first. Its output goes to a file, never to a
// pipe of the test's, so nothing it holds keeps the test run waiting.
// POSIX only: the tests that start processes run on POSIX.
#pragma once

#ifndef _WIN32

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class child_process {
 public:
  child_process() = default;
  ~child_process();
  child_process(const child_process &) = delete;
  child_process &operator=(const child_process &) = delete;

  // Runs argv[0] with the arguments (no shell); standard output and error go
  // to `output` (the null device when empty), standard input is the null
  // device. Start it from the test's main thread: the child ends when the
  // thread that started it does.
  bool start(const std::vector<std::string> &argv, const std::string &output = "");
  // Runs fn in a forked copy of the test program; its result is the exit code.
  bool start(const std::function<int()> &fn);

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // Sends sig to the process by its id; false when it is not running.
  bool signal(int sig);
  // Waits up to timeout_ms for the end and reaps the process. true when it
  // ended: *exit_code is its exit status, or -1 when a signal ended it.
  bool wait(int timeout_ms, int *exit_code = nullptr);
  // Kills the process (SIGKILL) and reaps it; nothing when it has ended.
  void end();

 private:
  pid_t pid_ = -1;
};

// Starts argv as above, waits up to timeout_ms for its exit status and
// returns it; the process is killed and -1 returned when it does not end in
// time or was ended by a signal.
int run_process(const std::vector<std::string> &argv, const std::string &output, int timeout_ms);

#endif
