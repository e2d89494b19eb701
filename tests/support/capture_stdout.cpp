/*
 * Points the descriptor behind stdout at a new temporary file and keeps a duplicate of the old one
 * in saved_fd_, which also tells whether a capture is active. The text is read back through a
 * separate stream opened by path, so reading does not move the write position. finish() puts the
 * old descriptor back, while the file stays readable through text() until the destructor removes
 * it.
 */
#include "support/capture_stdout.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#define CAPTURE_FILENO _fileno
#define CAPTURE_DUP _dup
#define CAPTURE_DUP2 _dup2
#define CAPTURE_CLOSE _close
#define CAPTURE_OPEN _open
#define CAPTURE_FLAGS (_O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY)
#define CAPTURE_MODE (_S_IREAD | _S_IWRITE)
#else
#include <unistd.h>
#define CAPTURE_FILENO fileno
#define CAPTURE_DUP dup
#define CAPTURE_DUP2 dup2
#define CAPTURE_CLOSE close
#define CAPTURE_OPEN open
#define CAPTURE_FLAGS (O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC)
#define CAPTURE_MODE 0600
#endif

namespace {

std::string unique_path() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = ".";
  auto name = "kvt_stdout_" + std::to_string(rd()) + "_" + std::to_string(counter++) + ".txt";
  return (dir / name).string();
}

}  // namespace

capture_stdout::capture_stdout() {
  // Text buffered earlier must go to the old destination, not into the capture.
  std::fflush(stdout);
  int out_fd = CAPTURE_FILENO(stdout);
  for (int attempt = 0; attempt < 10 && saved_fd_ < 0; ++attempt) {
    path_ = unique_path();
    int fd = CAPTURE_OPEN(path_.c_str(), CAPTURE_FLAGS, CAPTURE_MODE);
    if (fd < 0) continue;
    int saved = CAPTURE_DUP(out_fd);
    // The old descriptor is duplicated first; after dup2 there would be no way back to it.
    if (saved >= 0 && CAPTURE_DUP2(fd, out_fd) >= 0) {
      saved_fd_ = saved;
    } else if (saved >= 0) {
      CAPTURE_CLOSE(saved);
    }
    // The file stays open through stdout's own descriptor.
    CAPTURE_CLOSE(fd);
  }
}

capture_stdout::~capture_stdout() {
  finish();
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove(path_, ec);
}

std::string capture_stdout::text() {
  std::fflush(stdout);
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string capture_stdout::finish() {
  if (saved_fd_ < 0) return text();
  // Read before the restore: text() flushes, and bytes still buffered would otherwise go to the
  // restored stdout.
  std::string all = text();
  CAPTURE_DUP2(saved_fd_, CAPTURE_FILENO(stdout));
  CAPTURE_CLOSE(saved_fd_);
  saved_fd_ = -1;
  return all;
}

std::vector<std::string> trace_lines(const std::string &out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find("\r\n", at);
    // A last piece without a line end still counts as a line: "a\r\n\r\nb" gives "a", "" and "b",
    // while "a\r\n" gives just "a".
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}
