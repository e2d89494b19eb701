// A fresh directory per test, removed afterwards, and the library's form of
// its paths ('\' between names).
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

class temp_dir {
public:
  temp_dir() {
    std::random_device rd;
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = std::filesystem::current_path();
    for (int i = 0; i < 10; ++i) {
      auto candidate = base / ("kvt_files_" + std::to_string(rd()));
      if (std::filesystem::create_directory(candidate, ec)) {
        root_ = candidate;
        break;
      }
    }
  }
  ~temp_dir() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  bool ok() const { return !root_.empty(); }
  const std::filesystem::path &root() const { return root_; }
  std::filesystem::path at(const std::string &relative) const { return root_ / relative; }

  // The library's path of a name below the root ('/' in `relative` too).
  std::string lib(const std::string &relative = "") const {
    std::string p = root_.string();
    if (!relative.empty()) p += "/" + relative;
    for (char &c : p)
      if (c == '/') c = '\\';
    return p;
  }

  void write(const std::string &relative, const std::string &content) const {
    std::ofstream out(at(relative), std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::string read(const std::string &relative) const {
    std::ifstream in(at(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string &relative) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(at(relative), ec));
  }

private:
  std::filesystem::path root_;
};
