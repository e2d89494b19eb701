/*
 * Forks a child that either executes a program or runs a function, and tracks it by pid_, which is
 * positive from a successful fork until the child is reaped. wait() polls and reaps, end() kills
 * and reaps, and both reset pid_ so that a reused process id is not signalled later. One object
 * holds one child at a time.
 */
#include "support/child_process.h"

#ifndef _WIN32

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// In the child, before anything else: die with the test program, and hold
// none of its descriptors (listening sockets, ctest's output pipe).
void become_owned_child(pid_t parent, int output_fd, long max_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);   // the parent died before the line above
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) dup2(null_fd, 0);
  const int out = output_fd >= 0 ? output_fd : null_fd;
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  // This also closes the original of the output file; its duplicates on 1 and 2 remain.
  for (long fd = 3; fd < max_fd; ++fd) close(static_cast<int>(fd));
}

long descriptor_limit() {
  const long n = sysconf(_SC_OPEN_MAX);
  // Bounds the closing loop: 1024 stays 1024, while -1 (no limit known) or 1048576 gives 65536.
  return n > 0 && n < 65536 ? n : 65536;
}

}  // namespace

child_process::~child_process() { end(); }

bool child_process::start(const std::vector<std::string> &argv, const std::string &output) {
  if (running() || argv.empty()) return false;
  // Everything the child needs is made before the fork.
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int out = -1;
  if (!output.empty()) {
    out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
  }
  const pid_t parent = getpid();
  const long max_fd = descriptor_limit();
  pid_ = fork();
  // Between fork and exec the child makes system calls only, since another thread may have held
  // the heap lock at the fork.
  if (pid_ == 0) {
    become_owned_child(parent, out, max_fd);
    execv(args[0], args.data());
    // Reached when execv fails. start() has still returned true in the parent, so the failure
    // shows as exit code 127 from wait().
    _exit(127);
  }
  if (out >= 0) close(out);
  return pid_ > 0;
}

bool child_process::start(const std::function<int()> &fn) {
  if (running()) return false;
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so fn
    // must flush what it wants written.
    _exit(fn());
  }
  return pid_ > 0;
}

// The running() test matters: kill with -1 would signal every process the user may signal.
bool child_process::signal(int sig) { return running() && kill(pid_, sig) == 0; }

bool child_process::wait(int timeout_ms, int *exit_code) {
  if (!running()) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (r < 0 && errno != EINTR) {   // no longer a child of ours to wait for
      pid_ = -1;
      return false;
    }
    // Checked after waitpid, so a time-out of 0 still polls once. On a time-out pid_ is kept, and
    // the caller can wait again or call end().
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void child_process::end() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int run_process(const std::vector<std::string> &argv, const std::string &output, int timeout_ms) {
  child_process p;
  if (!p.start(argv, output)) return -1;
  int code = -1;
  if (!p.wait(timeout_ms, &code)) return -1;   // the destructor kills it
  return code;
}

#endif
