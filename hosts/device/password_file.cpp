#include "password_file.h"

#include <fstream>
#include <utility>

int read_password_file(const char *file, std::size_t longest, std::string *password, std::string *why) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || (!std::getline(in, line) && !in.eof())) {
    *why = std::string("cannot read the password file ") + file;
    return 0;
  }
  // A file written on Windows ends its line with CR LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    *why = std::string("the password file ") + file + " holds no password on its first line";
    return 0;
  }
  if (line.size() > longest) {
    *why = std::string("the password in ") + file + " is longer than " + std::to_string(longest) + " characters";
    return 0;
  }
  *password = std::move(line);
  return 1;
}
