#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

std::string lib_path(const fs::path &p) {
  std::string s = p.string();
  for (char &c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string root_text(const fs::path &dir) {
  std::string s = lib_path(dir);
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

temp_dir::temp_dir() {
  // A counter beside the random number: folders of one process never meet.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = fs::current_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("kvt_test_" + std::to_string(rd()) + "_" + std::to_string(counter.fetch_add(1)));
    if (fs::create_directory(candidate, ec)) {
      path = candidate;
      break;
    }
  }
}

temp_dir::~temp_dir() {
  if (path.empty()) return;
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

std::string temp_dir::lib(const std::string &relative) const {
  std::string p = path.string();
  if (!relative.empty()) p += "/" + relative;
  return lib_path(p);
}

void temp_dir::write(const std::string &relative, const std::string &content) const {
  std::error_code ec;
  fs::create_directories(at(relative).parent_path(), ec);
  std::ofstream(at(relative), std::ios::binary | std::ios::trunc) << content;
}

std::string temp_dir::read(const std::string &relative) const {
  std::ifstream in(at(relative), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void temp_dir::folder(const std::string &relative) const { fs::create_directories(at(relative)); }

bool temp_dir::exists(const std::string &relative) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(at(relative), ec));
}
