#include "server/paths.h"

#include <cstring>

#include "common/files.h"

int server_build_path(const char *root, const std::uint8_t *part, std::uint32_t len, char fpass[256]) {
  fpass[0] = '\0';
  const std::size_t root_len = std::strlen(root);
  // With no root the path would name something below the current directory.
  if (root_len == 0 || len == 0 || part == nullptr) return 0;
  if (root_len + len >= 256) return 0;
  // The name would end at a zero byte after the ".." test had seen past it.
  if (std::memchr(part, 0, len) != nullptr) return 0;
  if (path_has_dot_dot(reinterpret_cast<const char *>(part), len)) return 0;
  std::memcpy(fpass, root, root_len);
  std::memcpy(fpass + root_len, part, len);
  fpass[root_len + len] = '\0';
  return 1;
}
