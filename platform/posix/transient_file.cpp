// A file that no name shows until it is kept: O_TMPFILE in the target's
// folder, linked in at the end. Killed before that, the process leaves
// nothing behind; the kernel frees the inode with the last descriptor.
#include "platform/platform.h"
#include "platform/posix/path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

std::FILE *plat_fcreate_transient(const char *path, bool *named, bool *taken) {
  if (named != nullptr) *named = false;
  if (taken != nullptr) *taken = false;
  if (path == nullptr) return nullptr;
#ifdef O_TMPFILE
  std::string folder = posix_path(path);
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  // File systems without unnamed files answer EOPNOTSUPP, kernels that do
  // not know the flag EISDIR: either way the caller falls back to a name.
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE *f = fdopen(fd, "wb");
  if (f == nullptr) close(fd);
  return f;
#else
  return nullptr;
#endif
}

int plat_transient_keep(std::FILE *f, const char *path, bool *taken) {
  if (taken != nullptr) *taken = false;
  if (f == nullptr || path == nullptr) return 0;
  const std::string to = posix_path(path);
  const int fd = fileno(f);
  // linkat never replaces what stands at the name. The descriptor's entry in
  // /proc needs no privilege; AT_EMPTY_PATH, where /proc is missing, may.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int r = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
  if (r != 0 && errno == ENOENT) r = linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
  if (r != 0 && taken != nullptr) *taken = errno == EEXIST;
  return r == 0 ? 1 : 0;
}
