// The command line of kvt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct kvt_command;

struct kvt_options {
  const kvt_command *command = nullptr;   // a row of the command table
  std::string path;           // the command's first argument ('\' between names for paths)
  std::string arg2;           // its second argument
  bool all = false;           // delete: everything below the device's served folder
  bool whole_tree = false;    // put of the whole local directory
  std::string address = "127.0.0.1";
  unsigned short port = 50000;
  std::string login;
  bool have_login = false;
  std::string password;
  bool have_password = false;
  std::string new_password;        // user: from --new-password-file
  bool have_new_password = false;
  std::optional<std::string> model;
  std::string local_dir = ".";
  std::int32_t send_timeout = 0;   // 0: the library's own
  std::int32_t recv_timeout = 0;
  std::optional<std::string> trace_file;   // where the library's trace lines go
  bool verbose = false;                    // trace lines on standard output
  bool quiet = false;                      // no progress display
  bool help = false;
};

// Parses argv; on a mistake returns false with a message in `error`.
bool parse_options(int argc, char **argv, kvt_options *out, std::string *error);
void print_help(const char *program);

// A decimal number from lo to hi, nothing else in the text.
bool parse_number(const std::string &text, long long lo, long long hi, long long *out);
// The library takes '\' between names; '/' is accepted too.
std::string library_path(std::string p);
