#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "command_table.h"

bool parse_number(const std::string &text, long long lo, long long hi, long long *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

std::string library_path(std::string p) {
  for (char &c : p)
    if (c == '/') c = '\\';
  return p;
}

namespace {

bool read_password_file(const std::string &file, std::string *out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  *out = line;
  return true;
}

}  // namespace

bool parse_options(int argc, char **argv, kvt_options *o, std::string *error) {
  std::string command;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string *v) {
      if (i + 1 >= argc) {
        *error = "option " + a + " needs a value";
        return false;
      }
      *v = argv[++i];
      return true;
    };
    auto timeout = [&](std::int32_t *t) {
      std::string v;
      long long n = 0;
      if (!value(&v)) return false;
      if (!parse_number(v, 1, 2147483647, &n)) {
        *error = "option " + a + " takes milliseconds from 1 to 2147483647";
        return false;
      }
      *t = static_cast<std::int32_t>(n);
      return true;
    };
    std::string v;
    if (a == "-h" || a == "--help") {
      o->help = true;
    } else if (a == "-a" || a == "--address") {
      if (!value(&o->address)) return false;
    } else if (a == "-p" || a == "--port") {
      long long n = 0;
      if (!value(&v)) return false;
      if (!parse_number(v, 0, 65535, &n)) {
        *error = "the port is a number from 0 to 65535";
        return false;
      }
      o->port = static_cast<unsigned short>(n);
    } else if (a == "-l" || a == "--login") {
      if (!value(&o->login)) return false;
      o->have_login = true;
    } else if (a == "--password") {
      if (!value(&o->password)) return false;
      o->have_password = true;
    } else if (a == "--password-file") {
      if (!value(&v)) return false;
      if (!read_password_file(v, &o->password)) {
        *error = "cannot read the password file " + v;
        return false;
      }
      o->have_password = true;
    } else if (a == "--new-password-file") {
      if (!value(&v)) return false;
      if (!read_password_file(v, &o->new_password)) {
        *error = "cannot read the password file " + v;
        return false;
      }
      o->have_new_password = true;
    } else if (a == "--all") {
      o->all = true;
    } else if (a == "-m" || a == "--model") {
      if (!value(&v)) return false;
      o->model = v;
    } else if (a == "-d" || a == "--dir") {
      if (!value(&o->local_dir)) return false;
    } else if (a == "-t" || a == "--timeout") {
      if (!timeout(&o->send_timeout)) return false;
      o->recv_timeout = o->send_timeout;
    } else if (a == "--send-timeout") {
      if (!timeout(&o->send_timeout)) return false;
    } else if (a == "--recv-timeout") {
      if (!timeout(&o->recv_timeout)) return false;
    } else if (a == "--trace") {
      if (!value(&v)) return false;
      o->trace_file = v;
    } else if (a == "-v" || a == "--verbose") {
      o->verbose = true;
    } else if (a == "-q" || a == "--quiet") {
      o->quiet = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      *error = "unknown option " + a;
      return false;
    } else if (command.empty()) {
      command = a;
    } else if (o->path.empty()) {
      o->path = a;
    } else if (o->arg2.empty()) {
      o->arg2 = a;
    } else {
      *error = "too many arguments";
      return false;
    }
  }
  if (o->help) return true;
  o->command = find_command(command);
  if (o->command == nullptr) {
    *error = command.empty() ? "no command given" : "unknown command " + command;
    return false;
  }
  int given = !o->path.empty() + !o->arg2.empty();
  if (given < o->command->least || given > o->command->most) {
    *error = "wrong number of arguments for " + command;
    return false;
  }
  if (o->command->check != nullptr && !o->command->check(o, error)) return false;
  if (!o->have_login || !o->have_password) {
    *error = "give the account with --login and --password (or --password-file)";
    return false;
  }
  return true;
}

namespace {

// "name args", or the name alone for a command without arguments.
std::string synopsis(const kvt_command &c) {
  std::string s = c.name;
  if (*c.args != '\0') (s += ' ') += c.args;
  return s;
}

// The description starts in column 17, on the synopsis's line when it fits
// in front of it.
void print_command(const kvt_command &c) {
  constexpr int column = 16;
  std::string head = "  " + synopsis(c);
  if (head.size() < column) {
    std::printf("%-*s", column, head.c_str());
  } else {
    std::printf("%s\n%*s", head.c_str(), column, "");
  }
  std::string_view rest = c.help;
  for (bool first = true;; first = false) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    std::printf("%*s%.*s\n", first ? 0 : column, "", static_cast<int>(line.size()), line.data());
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

void print_help(const char *program) {
  const char *lead = "Usage:";
  for (const kvt_command &c : kvt_commands()) {
    std::printf("%-6s %s [options] %s\n", lead, program, synopsis(c).c_str());
    lead = "";
  }
  std::printf(
      "\n"
      "Moves files between this PC and a KVT device over TCP; every byte after the\n"
      "handshake is enciphered.\n"
      "\n"
      "Commands\n");
  for (const kvt_command &c : kvt_commands()) print_command(c);
  std::printf(
      "\n"
      "Connection\n"
      "  -a, --address A         the device's IPv4 address, dotted (default 127.0.0.1)\n"
      "  -p, --port N            its TCP port (default 50000)\n"
      "  -l, --login L           the account's login name (at most 32 characters)\n"
      "      --password P        the account's password (at most 32 characters)\n"
      "      --password-file F   read the password from the first line of F instead\n"
      "  -m, --model M           the device must confirm the model text M\n"
      "  -d, --dir DIR           the local directory (default: the current directory)\n"
      "  -t, --timeout MS        limit of every send and receive wait, in milliseconds\n"
      "      --send-timeout MS   limit of every send wait alone (default 120000)\n"
      "      --recv-timeout MS   limit of every receive wait alone (default 120000)\n"
      "\n"
      "Output\n"
      "  -q, --quiet             no progress display\n"
      "  -v, --verbose           the library's trace lines on standard output\n"
      "      --trace FILE        the library's trace lines into FILE\n"
      "                          (without either they are discarded)\n"
      "  -h, --help              this text\n"
      "\n"
      "The password is never printed. Progress and results go to standard error.\n"
      "Exit status: 0 on success; 1 when the transfer fails, with the library's code in\n"
      "hexadecimal and its meaning (the stage in the upper half, the reason in the lower\n"
      "half, and whether the device reported it); 2 for a mistake on the command line;\n"
      "130 when get or put is stopped by Ctrl-C or Ctrl-Break, 143 by SIGTERM or the\n"
      "console closed (the transfer is ended and a download leaves the old file).\n");
}
