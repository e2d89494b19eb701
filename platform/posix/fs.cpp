// File system calls of the C runtime, with the library's '\' paths turned
// into POSIX ones. Each behaves as its Windows runtime counterpart does where
// the two differ (a directory is not a file to open or delete; removing a
// directory removes a link to one).
#include "platform/platform.h"
#include "platform/posix/path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_link(const std::string &p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_directory(const std::string &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::FILE *plat_fopen(const char *path, const char *mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  std::FILE *f = std::fopen(posix_path(path).c_str(), mode);
  if (f == nullptr) return nullptr;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

std::FILE *plat_fopen_read(const char *path, std::uint64_t *size) {
  if (path == nullptr) return nullptr;
  std::FILE *f = std::fopen(posix_path(path).c_str(), "rb");
  if (f == nullptr) return nullptr;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode) || std::setvbuf(f, nullptr, _IONBF, 0) != 0) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return f;
}

std::FILE *plat_fcreate_new(const char *path, bool *taken) {
  if (taken != nullptr) *taken = false;
  if (path == nullptr) return nullptr;
  // "x" is O_EXCL: it fails on anything at the name, a dangling link
  // included, and never opens a FIFO that would block; "e" is O_CLOEXEC.
  // One open, where a descriptor made first would cost fdopen's query.
  std::FILE *f = std::fopen(posix_path(path).c_str(), "wbxe");
  if (f == nullptr && taken != nullptr) *taken = errno == EEXIST;
  return f;
}

int plat_fseek(std::FILE *f, std::uint64_t offset) {
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int plat_stat(const char *path, bool *is_dir, std::uint64_t *size) {
  if (path == nullptr) return 0;
  struct stat st {};
  if (stat(posix_path(path).c_str(), &st) != 0) return 0;
  if (is_dir != nullptr) *is_dir = S_ISDIR(st.st_mode);
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return 1;
}

int plat_mkdir(const char *path) {
  if (path == nullptr) return -1;
  return mkdir(posix_path(path).c_str(), 0777);
}

int plat_rmdir(const char *path) {
  if (path == nullptr) return -1;
  std::string p = posix_path(path);
  // A link to a directory goes as the directory entry it is; its target stays.
  if (is_link(p) && is_directory(p)) return unlink(p.c_str());
  return rmdir(p.c_str());
}

int plat_remove(const char *path) {
  if (path == nullptr) return -1;
  // unlink, not remove: a directory is never deleted as a file.
  return unlink(posix_path(path).c_str());
}

int plat_rename(const char *from, const char *to) {
  if (from == nullptr || to == nullptr) return -1;
  return std::rename(posix_path(from).c_str(), posix_path(to).c_str());
}

int plat_remove_link(const char *path) {
  if (path == nullptr) return -1;
  std::string p = posix_path(path);
  // The link itself goes, never what it points at.
  if (is_link(p)) return unlink(p.c_str());
  return rmdir(p.c_str());
}

bool plat_same_name(std::string_view a, std::string_view b) { return a == b; }
