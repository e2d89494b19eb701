// Every kvt command in one row: its name, its arguments, its help and the
// function that runs it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "options.h"

struct kvt_command {
  const char *name;
  const char *args;     // after the name, as the usage lines show them
  int least, most;      // positional arguments after the name
  const char *help;     // the help's description, lines separated by '\n'
  // Checks and settles the arguments once they are counted; false with a
  // message in `error` for a mistake. Null when the count is all there is.
  bool (*check)(kvt_options *o, std::string *error);
  int (*run)(const kvt_options &o);
};

std::span<const kvt_command> kvt_commands();
// Null for a name that is no command.
const kvt_command *find_command(std::string_view name);
