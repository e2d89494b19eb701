// Counts the files of a tree the way the library's walker will send them, as
// far as the tool can tell: the display takes the files really sent when the
// walk meets others (a tree that changes, an entry the library passes over).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct tree_count {
  std::vector<std::uint64_t> sizes;   // one per file, in walk order
  std::uint64_t bytes = 0;
  bool listable = true;               // false when the start cannot be listed
};

// Depth first in listing order; folders more than five levels below the start
// are not entered; every entry that is not a folder counts as a file.
tree_count count_tree(const std::filesystem::path &start);
