// A served root in a fresh temporary folder, and the trace of a call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace rest {

namespace fs = std::filesystem;

// The library's form of a native path: '\' between names.
inline std::string lib_path(const fs::path &p) {
  std::string s = p.string();
  for (char &c : s)
    if (c == '/') c = '\\';
  return s;
}

struct temp_tree {
  fs::path dir;

  temp_tree() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("kvt_rest_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~temp_tree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  temp_tree(const temp_tree &) = delete;
  temp_tree &operator=(const temp_tree &) = delete;

  // The folder as the library names it, ending in '\'.
  std::string root() const { return lib_path(dir) + "\\"; }
  fs::path at(const std::string &rel) const { return dir / fs::path(rel); }
  bool exists(const std::string &rel) const { return fs::exists(at(rel)); }
  void file(const std::string &rel, const std::string &content = "x") const {
    fs::create_directories(at(rel).parent_path());
    std::ofstream(at(rel), std::ios::binary) << content;
  }
  void folder(const std::string &rel) const { fs::create_directories(at(rel)); }
};

// Makes a link at `at` to `target` (a folder or a file); false where the
// platform or the run's rights cannot make one (wine cannot).
inline bool make_link(const fs::path &target, const fs::path &at) {
  std::error_code ec;
  if (fs::is_directory(target))
    fs::create_directory_symlink(target, at, ec);
  else
    fs::create_symlink(target, at, ec);
  return !ec && fs::is_symlink(at);
}

// Every name below dir, at any depth, links not followed.
inline std::vector<std::string> tree_of(const fs::path &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(fs::relative(it->path(), dir).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

// The trace lines written while fn runs, without their "\r\n".
template <typename F>
std::vector<std::string> traced(F &&fn) {
  testing::internal::CaptureStdout();
  fn();
  std::string out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find("\r\n", at);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace rest
