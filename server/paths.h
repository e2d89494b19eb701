// The rules for a path that a peer names below the served root.
#pragma once

#include <cstdint>

// Builds root + part into fpass (256 bytes, NUL-terminated) when the part
// may be served: not empty, root + part below 256 bytes, no ".." component
// (between '\' or '/', or at either end), no zero byte, and a root set.
// 0 when a rule is broken (the caller's code 3); fpass is then empty.
int server_build_path(const char *root, const std::uint8_t *part, std::uint32_t len, char fpass[256]);
