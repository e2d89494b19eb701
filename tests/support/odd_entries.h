// What a folder can hold at a name besides a plain file of the test's own:
// another file, a directory, a link to a file outside, a FIFO. Tests put one
// where a transfer might write and check that it was left alone.
#pragma once

#include <filesystem>
#include <string>

enum class odd_kind { file, directory, link, fifo };

inline constexpr odd_kind odd_kinds[] = {odd_kind::file, odd_kind::directory, odd_kind::link, odd_kind::fifo};

const char *odd_name(odd_kind kind);

// Puts an entry of `kind` at `at`; a link names `outside`, a file written
// here with content of its own. false when this platform cannot make it.
bool make_odd_entry(odd_kind kind, const std::filesystem::path &at, const std::filesystem::path &outside);

// Empty when the entry is what make_odd_entry left and `outside` holds its
// content still; else what changed.
std::string odd_entry_change(odd_kind kind, const std::filesystem::path &at, const std::filesystem::path &outside);
