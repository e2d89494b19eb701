#include "support/odd_entries.h"

#include <fstream>
#include <iterator>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

const char OUTSIDE_TEXT[] = "outside file, never written";
const char ENTRY_TEXT[] = "a file of the user's own";

bool write_text(const fs::path &p, const char *text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string read_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

const char *odd_name(odd_kind kind) {
  switch (kind) {
    case odd_kind::file: return "file";
    case odd_kind::directory: return "directory";
    case odd_kind::link: return "link";
    case odd_kind::fifo: return "fifo";
  }
  return "?";
}

bool make_odd_entry(odd_kind kind, const fs::path &at, const fs::path &outside) {
  std::error_code ec;
  if (!write_text(outside, OUTSIDE_TEXT)) return false;
  switch (kind) {
    case odd_kind::file: return write_text(at, ENTRY_TEXT);
    case odd_kind::directory: return fs::create_directory(at, ec);
    case odd_kind::link:
      fs::create_symlink(outside, at, ec);
      return !ec;
    case odd_kind::fifo:
#ifndef _WIN32
      return mkfifo(at.c_str(), 0600) == 0;
#else
      return false;
#endif
  }
  return false;
}

std::string odd_entry_change(odd_kind kind, const fs::path &at, const fs::path &outside) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(at, ec);
  if (read_text(outside) != OUTSIDE_TEXT) return "the outside file was written";
  switch (kind) {
    case odd_kind::file:
      if (!fs::is_regular_file(st)) return "the file is gone";
      if (read_text(at) != ENTRY_TEXT) return "the file was written";
      return "";
    case odd_kind::directory: return fs::is_directory(st) ? "" : "the directory is gone";
    case odd_kind::link: return fs::is_symlink(st) ? "" : "the link is gone";
    case odd_kind::fifo: return st.type() == fs::file_type::fifo ? "" : "the FIFO is gone";
  }
  return "unknown kind";
}
