// Names such as "f7" for the files of a test tree.
#pragma once

#include <string>

// Appended: GCC 12 at -O3 reports a false overlap (-Wrestrict) inside
// "f" + std::to_string(i).
inline std::string numbered(const char *prefix, int i) { return std::string(prefix).append(std::to_string(i)); }
