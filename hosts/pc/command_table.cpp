#include "command_table.h"

#include "commands.h"
#include "transfers.h"

namespace {

bool check_put(kvt_options *o, std::string *) {
  o->path = library_path(o->path);
  if (o->path.empty() || o->path == "\\" || o->path == ".\\" || o->path == ".") {
    o->whole_tree = true;
    o->path.clear();
  }
  return true;
}

bool check_get(kvt_options *o, std::string *) {
  o->path = library_path(o->path);
  return true;
}

bool check_delete(kvt_options *o, std::string *error) {
  if (o->path.empty() != o->all) {
    *error = "delete needs a TARGET, or --all for everything below the device's folder";
    return false;
  }
  o->path = library_path(o->path);
  return true;
}

bool check_server_timeouts(kvt_options *o, std::string *error) {
  long long s = 0, r = 0;
  if (!parse_number(o->path, 0, 2147483647, &s) || !parse_number(o->arg2, 0, 2147483647, &r) || (s == 0 && r == 0)) {
    *error = "server-timeouts takes SEND_MS and RECV_MS, 0 to 2147483647, not both 0";
    return false;
  }
  return true;
}

bool check_user(kvt_options *o, std::string *error) {
  if (o->path.size() > 32 || o->new_password.size() > 32) {
    *error = "the new login name and password have at most 32 characters";
    return false;
  }
  return true;
}

const kvt_command commands[] = {
    {"put", "[PATH]", 0, 1,
     "send the file PATH of the local directory to the same path on\n"
     "the device; a PATH that ends in '\\' or '/' sends that folder\n"
     "with everything below it (five folder levels deep at most), and\n"
     "no PATH (or '/') sends the whole local directory. A folder upload\n"
     "shows a bar of the files sent out of the files counted before it\n"
     "starts, and the throughput.",
     check_put, do_put},
    {"get", "REMOTE", 1, 1,
     "fetch the device's file REMOTE (a path below its served folder)\n"
     "into the same path below the local directory. The file is written\n"
     "under a temporary name and takes the place of an older file of\n"
     "that name only when it is complete.",
     check_get, do_get},
    {"delete", "TARGET | --all", 0, 1,
     "remove the device's file TARGET, or the folder TARGET with\n"
     "everything in it; --all instead of TARGET empties the device's\n"
     "served folder (its account file and LOG, SSL folders stay)",
     check_delete, do_delete},
    {"cng", "", 0, 0, "tell the device application that settings changed", nullptr, do_cng},
    {"write", "ITEM", 1, 1,
     "write the named item ITEM, e.g. SSL to ask the device\n"
     "application for a secure connection",
     nullptr, do_write},
    {"modelcode", "", 0, 0, "show which model the device expects", nullptr, do_modelcode},
    {"versions", "", 0, 0, "list the device's programs and libraries with their versions", nullptr, do_versions},
    {"server-timeouts", "SEND_MS RECV_MS", 2, 2,
     "set the device's own send and receive limits (a 0 takes the\n"
     "other value)",
     check_server_timeouts, do_server_timeouts},
    {"user", "NEW_LOGIN [--new-password-file F]", 1, 1,
     "replace the device's account; the new password is asked for at\n"
     "the terminal (twice, not shown), or read from the first line of\n"
     "the file given with --new-password-file. Later sessions need the\n"
     "new account.",
     check_user, do_user},
};

}  // namespace

std::span<const kvt_command> kvt_commands() { return commands; }

const kvt_command *find_command(std::string_view name) {
  for (const kvt_command &c : commands)
    if (name == c.name) return &c;
  return nullptr;
}
