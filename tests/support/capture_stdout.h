// Captures what the process writes to standard output (the C stream and its
// descriptor) into a temporary file, so tests can read the bytes exactly as
// they were written: the descriptor is switched to binary mode on Windows,
// so "\r\n" stays two bytes. One capture at a time.
//
// Use: add tests/support/capture_stdout.cpp to the test's sources (or link
// kvt_test_support where it holds it).
#pragma once

#include <string>
#include <vector>

class capture_stdout {
public:
  capture_stdout();    // flushes stdout, then captures it
  ~capture_stdout();   // restores stdout (if still captured) and removes the file
  capture_stdout(const capture_stdout &) = delete;
  capture_stdout &operator=(const capture_stdout &) = delete;

  bool active() const { return saved_fd_ >= 0; }
  // Everything written since the capture began (stdout is flushed first).
  std::string text();
  // Restores stdout and returns everything written.
  std::string finish();

private:
  int saved_fd_ = -1;
  std::string path_;
};

// The lines of out, each without its "\r\n".
std::vector<std::string> trace_lines(const std::string &out);
// The trace lines written while fn runs.
template <typename F>
std::vector<std::string> traced(F &&fn) {
  capture_stdout capture;
  fn();
  return trace_lines(capture.finish());
}
