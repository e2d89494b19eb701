#include "common/files.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr std::size_t DIR_SIZE = 256;
constexpr std::uint64_t LARGEST_SIZE = 0xFFFFFFFFu;

// One write of the whole block as a single item; an empty block is nothing
// to write.
bool write_block(std::FILE *f, std::uint32_t size, const void *data) {
  if (size == 0) return true;
  return data != nullptr && std::fwrite(data, size, 1, f) == 1;
}

// 1 when the file opened, every block went out whole and the flush succeeded.
int write_file(const char *path, const char *mode, std::uint32_t size, const void *data) {
  std::FILE *f = plat_fopen(path, mode);
  if (f == nullptr) return 0;
  int ok = (data == nullptr || write_block(f, size, data)) && std::fflush(f) == 0;
  std::fclose(f);
  return ok;
}

int read_file(const char *path, std::uint32_t size, void *buffer, std::uint32_t offset) {
  if (size == 0) return 1;
  if (buffer == nullptr) return 0;
  std::FILE *f = plat_fopen(path, "rb");
  if (f == nullptr) return 0;
  int ok = (offset == 0 || plat_fseek(f, offset)) && std::fread(buffer, size, 1, f) == 1;
  std::fclose(f);
  return ok;
}

bool exists(const char *path) {
  bool is_dir = false;
  std::uint64_t size = 0;
  return plat_stat(path, &is_dir, &size) == 1;
}

// The path rules take both '\' and '/' between names, so folders are made
// at both.
const char *next_separator(const char *at) { return std::strpbrk(at, "\\/"); }

const char *last_separator(const char *path) {
  const char *last = nullptr;
  for (const char *at = next_separator(path); at != nullptr; at = next_separator(at + 1)) last = at;
  return last;
}

}  // namespace

int file_append(const char *path, std::uint32_t size, const void *data) {
  return write_file(path, "a+b", size, data);
}

int file_save(const char *path, std::uint32_t size, const void *data) {
  return write_file(path, "wb", size, data);
}

int file_write(const char *path, std::uint32_t size, const void *data) {
  // A size without data is refused before the file is touched.
  if (size != 0 && data == nullptr) return 0;
  std::FILE *f = plat_fopen(path, "wb");
  if (f == nullptr) return 0;
  int ok = size == 0 || (write_block(f, size, data) && std::fflush(f) == 0);
  std::fclose(f);
  return ok;
}

int file_write_with_header(const char *path, std::uint32_t size, const void *data, std::uint32_t header_size,
                           const void *header) {
  if (size != 0 && (data == nullptr || (header_size != 0 && header == nullptr))) return 0;
  std::FILE *f = plat_fopen(path, "wb");
  if (f == nullptr) return 0;
  // An empty file gets no header either.
  int ok = size == 0 ||
           (write_block(f, header_size, header) && write_block(f, size, data) && std::fflush(f) == 0);
  std::fclose(f);
  return ok;
}

int file_read(const char *path, std::uint32_t size, void *buffer) { return read_file(path, size, buffer, 0); }

int file_read_at(const char *path, std::uint32_t size, void *buffer, std::uint32_t offset) {
  return read_file(path, size, buffer, offset);
}

int file_read_lines(const char *path, int row_size, int row_count, char *table) {
  std::FILE *f = plat_fopen(path, "rb");
  if (f == nullptr) return 0;
  if (table != nullptr && row_size > 0) {
    for (int i = 0; i < row_count; ++i) {
      char *row = table + static_cast<std::size_t>(i) * static_cast<std::size_t>(row_size);
      if (std::fgets(row, row_size, f) == nullptr) break;
      if (char *end = std::strstr(row, "\r\n")) *end = '\0';
    }
  }
  std::fclose(f);
  return 1;
}

int file_get_size(const char *path, std::uint32_t *size) {
  bool is_dir = false;
  std::uint64_t found = 0;
  int ok = plat_stat(path, &is_dir, &found) == 1;
  // A directory has no size of its own to report; a file of 4 GiB or more
  // cannot be described in 32 bits and counts as missing.
  if (ok && is_dir) found = 0;
  if (ok && found > LARGEST_SIZE) ok = 0;
  if (size != nullptr) *size = ok ? static_cast<std::uint32_t>(found) : 0;
  return ok;
}

int path_remove(const char *path) {
  bool is_dir = false;
  std::uint64_t size = 0;
  if (plat_stat(path, &is_dir, &size) != 1) return 1;
  return (is_dir ? plat_rmdir(path) : plat_remove(path)) == 0;
}

bool path_is_directory(const char *path) {
  bool is_dir = false;
  std::uint64_t size = 0;
  return plat_stat(path, &is_dir, &size) == 1 && is_dir;
}

int path_rename(const char *new_path, const char *old_path) {
  if (!exists(old_path)) return 0;
  return plat_rename(old_path, new_path) == 0;
}

int make_parent_dirs(const char *path) {
  if (path == nullptr || path[0] == '\0') return 0;
  char dir[DIR_SIZE];

  if (const char *last = last_separator(path)) {
    auto len = static_cast<std::size_t>(last - path) + 1;
    if (len >= DIR_SIZE) return 0;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    if (exists(dir)) return 1;
  }

  // The name before the first separator (a drive, or the first directory of
  // a relative path) and the file's own name are never made.
  const char *sep = next_separator(path + 1);
  if (sep == nullptr) return 0;
  while ((sep = next_separator(sep + 1)) != nullptr) {
    auto len = static_cast<std::size_t>(sep - path);
    if (len >= DIR_SIZE) return 0;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    // A directory that cannot be made shows when the caller opens the file.
    if (!exists(dir)) plat_mkdir(dir);
  }
  return 1;
}
