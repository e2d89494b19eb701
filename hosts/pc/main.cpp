// kvt: uploads and downloads between this PC and a KVT device, over the
// library's client_* exports.
#include <cstdio>
#include <filesystem>
#include <string>

#include "KVT_xfer.h"
#include "commands.h"
#include "command_table.h"
#include "options.h"
#include "platform.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
  kvt_options o;
  std::string error;
  if (!parse_options(argc, argv, &o, &error)) {
    std::fprintf(stderr, "kvt: %s (see kvt --help)\n", error.c_str());
    return 2;
  }
  if (o.help) {
    print_help("kvt");
    return 0;
  }
  // The library traces on standard output: keep it apart from the display.
  if (o.trace_file) {
    if (std::freopen(o.trace_file->c_str(), "w", stdout) == nullptr) {
      std::fprintf(stderr, "kvt: cannot write the trace file %s\n", o.trace_file->c_str());
      return 2;
    }
  } else if (!o.verbose) {
    std::freopen(plat_null_device(), "w", stdout);
  }
  std::error_code ec;
  fs::path local = fs::absolute(o.local_dir, ec);
  if (ec) local = o.local_dir;
  o.local_dir = local.string();
  const char *dir = o.local_dir.c_str();
  int ok = o.model ? client_init_v1_1(o.address.c_str(), o.port, o.login.c_str(), o.password.c_str(), dir,
                                      o.model->c_str())
                   : client_init(o.address.c_str(), o.port, o.login.c_str(), o.password.c_str(), dir);
  if (ok != 1) return fail_with_code("the settings (address, login, password, model or directory too long)");
  if (o.send_timeout != 0 || o.recv_timeout != 0) client_set_tout(o.send_timeout, o.recv_timeout);
  return o.command->run(o);
}
