#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KVT_xfer.h"
#include "describe.h"
#include "device_text.h"
#include "platform.h"

int fail_with_code(const char *what) {
  uint32_t code = 0;
  client_errmsg(&code);
  std::fprintf(stderr, "kvt: %s failed: error 0x%08lX (%s)\n", what, static_cast<unsigned long>(code),
               describe_code(code).c_str());
  return 1;
}

namespace {

int done(int ok, const char *what, const char *message) {
  if (ok != 1) return fail_with_code(what);
  if (message != nullptr) std::fprintf(stderr, "kvt: %s\n", message);
  return 0;
}

// The inventory text is an object of "name":"version" members; both come
// back printable.
std::vector<std::pair<std::string, std::string>> parse_inventory(const std::string &text) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::size_t end = text.find('"', i + 1);
    if (end == std::string::npos) break;
    strings.push_back(printable(std::string_view(text).substr(i + 1, end - i - 1)));
    i = end;
  }
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) rows.emplace_back(strings[i], strings[i + 1]);
  return rows;
}

void wipe(std::string *s) {
  for (char &c : *s) c = '\0';
  s->clear();
}

}  // namespace

int do_delete(const kvt_options &o) {
  return done(client_delete(o.all ? nullptr : o.path.c_str()), "delete", o.all ? "the device's folder is emptied"
                                                                             : "deleted");
}

int do_cng(const kvt_options &) { return done(client_cng(), "change notice", "change notice accepted"); }

int do_write(const kvt_options &o) { return done(client_write(o.path.c_str()), "write", "item written"); }

int do_modelcode(const kvt_options &) {
  std::uint32_t code = 0;
  if (client_modelcode(&code) != 1) return fail_with_code("model code");
  static const char *const meaning[] = {"a model outside the known list", "no model to check", "KVT90-A",
                                        "KVT4-A", "KVT90-A2", "KVT4-A2"};
  std::fprintf(stderr, "model code %lu: %s\n", static_cast<unsigned long>(code),
              code < sizeof meaning / sizeof meaning[0] ? meaning[code] : "unknown value");
  return 0;
}

int do_versions(const kvt_options &) {
  char *text = client_version2();
  if (text == nullptr) return fail_with_code("version inventory");
  auto rows = parse_inventory(text);
  client_version_free();
  std::size_t width = 4;
  for (const auto &r : rows) width = r.first.size() > width ? r.first.size() : width;
  std::fprintf(stderr, "%-*s  %s\n", static_cast<int>(width), "FILE", "VERSION");
  for (const auto &r : rows) std::fprintf(stderr, "%-*s  %s\n", static_cast<int>(width), r.first.c_str(), r.second.c_str());
  if (rows.empty()) std::fprintf(stderr, "(no programs or libraries listed)\n");
  return 0;
}

int do_server_timeouts(const kvt_options &o) {
  auto send_ms = static_cast<std::int32_t>(std::strtol(o.path.c_str(), nullptr, 10));
  auto recv_ms = static_cast<std::int32_t>(std::strtol(o.arg2.c_str(), nullptr, 10));
  return done(client_set_srv_tout(send_ms, recv_ms), "server time-outs", "the device's time-outs are set");
}

int do_user(const kvt_options &o) {
  std::string password;
  if (o.have_new_password) {
    password = o.new_password;
  } else {
    char first[64] = {}, again[64] = {};
    if (!plat_read_secret("new password: ", first, sizeof first) ||
        !plat_read_secret("new password again: ", again, sizeof again)) {
      std::fprintf(stderr, "kvt: cannot read the new password from the terminal (use --new-password-file)\n");
      return 2;
    }
    bool same = std::strcmp(first, again) == 0;
    password = first;
    std::memset(first, 0, sizeof first);
    std::memset(again, 0, sizeof again);
    if (!same) {
      wipe(&password);
      std::fprintf(stderr, "kvt: the two passwords differ; nothing changed\n");
      return 2;
    }
    if (password.size() > 32) {
      wipe(&password);
      std::fprintf(stderr, "kvt: the new password has at most 32 characters; nothing changed\n");
      return 2;
    }
  }
  int ok = client_user(o.path.c_str(), password.c_str());
  wipe(&password);
  return done(ok, "account change", "the device's account is replaced; use the new one from now on");
}
