// The account's password read from a file, so that it never shows in the
// process list.
#pragma once

#include <cstddef>
#include <string>

// Reads the first line of `file` (its line end, LF or CR LF, left out) into
// *password. 0 when the file cannot be read, the line is empty or longer
// than `longest` characters, with a sentence naming the file in *why.
int read_password_file(const char *file, std::size_t longest, std::string *password, std::string *why);
