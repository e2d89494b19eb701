// File system calls of the C runtime, on narrow paths with '\' separators.
#include "platform/platform.h"

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::FILE *plat_fopen(const char *path, const char *mode) { return std::fopen(path, mode); }

std::FILE *plat_fopen_read(const char *path, std::uint64_t *size) {
  if (path == nullptr) return nullptr;
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  struct _stat64 st {};
  if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFDIR) != 0 || std::setvbuf(f, nullptr, _IONBF, 0) != 0) {
    std::fclose(f);
    return nullptr;
  }
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return f;
}

// _O_EXCL is CREATE_NEW: nothing that stands at the name is opened.
std::FILE *plat_fcreate_new(const char *path, bool *taken) {
  if (taken != nullptr) *taken = false;
  if (path == nullptr) return nullptr;
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    if (taken != nullptr) *taken = errno == EEXIST;
    return nullptr;
  }
  std::FILE *f = _fdopen(fd, "wb");
  if (f == nullptr) {
    _close(fd);
    std::remove(path);
  }
  return f;
}

// A 32-bit long cannot reach past 2 GiB.
int plat_fseek(std::FILE *f, std::uint64_t offset) {
  return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int plat_stat(const char *path, bool *is_dir, std::uint64_t *size) {
  if (path == nullptr) return 0;
  // The C runtime refuses "dir\" although the directory exists; take the
  // path without its trailing separators, but let it name a directory only,
  // as POSIX stat does. "\" and "C:\" stay as they are.
  char trimmed[MAX_PATH];
  std::size_t n = std::strlen(path);
  bool trailing = false;
  const std::size_t keep = (n >= 2 && path[1] == ':') ? 3 : 1;
  if (n < sizeof trimmed) {
    std::memcpy(trimmed, path, n + 1);
    while (n > keep && is_separator(trimmed[n - 1])) {
      trimmed[--n] = '\0';
      trailing = true;
    }
    path = trimmed;
  }
  struct _stat64 st {};
  if (_stat64(path, &st) != 0) return 0;
  const bool dir = (st.st_mode & _S_IFDIR) != 0;
  if (trailing && !dir) return 0;
  if (is_dir != nullptr) *is_dir = dir;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return 1;
}

int plat_mkdir(const char *path) { return _mkdir(path); }
int plat_rmdir(const char *path) { return _rmdir(path); }
int plat_remove(const char *path) { return std::remove(path); }

// The C runtime's rename refuses an existing target; POSIX replaces it.
int plat_rename(const char *from, const char *to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

// A directory link (junction or symbolic link) goes with RemoveDirectory,
// which removes the link and leaves its target alone; RemoveDirectory refuses
// a link to a file, which DeleteFile removes as the link it is.
int plat_remove_link(const char *path) {
  if (path == nullptr) return -1;
  const DWORD a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) && !(a & FILE_ATTRIBUTE_DIRECTORY))
    return DeleteFileA(path) ? 0 : -1;
  return RemoveDirectoryA(path) ? 0 : -1;
}

// GetFileAttributes answers for a link itself, never for what it leads to.
int plat_entry_attributes(const char *path, std::uint32_t *attributes) {
  if (path == nullptr || attributes == nullptr) return 0;
  char trimmed[MAX_PATH];
  std::size_t n = std::strlen(path);
  if (n >= sizeof trimmed) return 0;
  std::memcpy(trimmed, path, n + 1);
  const std::size_t keep = (n >= 2 && path[1] == ':') ? 3 : 1;   // "\" and "C:\" stay
  while (n > keep && is_separator(trimmed[n - 1])) trimmed[--n] = '\0';
  const DWORD a = GetFileAttributesA(trimmed);
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  *attributes = a;
  return 1;
}

// Bytes above 0x7F are compared as they are: a lead byte of a multi-byte
// character never equals an ASCII letter.
bool plat_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}
