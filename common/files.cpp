#include "common/files.h"

#include <atomic>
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

int make_parent_dirs(const char *path) { return make_parent_dirs(path, nullptr); }

int make_parent_dirs(const char *path, known_dirs *known) {
  if (path == nullptr || path[0] == '\0') return 0;
  char dir[DIR_SIZE];

  const char *last = last_separator(path);
  if (last != nullptr) {
    auto len = static_cast<std::size_t>(last - path) + 1;
    if (len >= DIR_SIZE) return 0;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    if (known != nullptr && known_dirs_has(known, dir, len)) return 1;
    if (exists(dir)) {
      if (known != nullptr) known_dirs_add(known, dir, len);
      return 1;
    }
  }

  // The name before the first separator (a drive, or the first directory of
  // a relative path) and the file's own name are never made.
  const char *sep = next_separator(path + 1);
  if (sep == nullptr) return 0;
  bool made = true;
  while ((sep = next_separator(sep + 1)) != nullptr) {
    auto len = static_cast<std::size_t>(sep - path);
    if (len >= DIR_SIZE) return 0;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    // A directory that cannot be made shows when the caller opens the file.
    made = exists(dir) || plat_mkdir(dir) == 0;
  }
  // Only a folder that stands now is remembered.
  if (made && known != nullptr && last != nullptr) {
    std::memcpy(dir, path, static_cast<std::size_t>(last - path) + 1);
    known_dirs_add(known, dir, static_cast<std::size_t>(last - path) + 1);
  }
  return 1;
}

void known_dirs_forget(known_dirs *known) {
  known->count = 0;
  known->used = 0;
}

bool known_dirs_has(const known_dirs *known, const char *dir, std::size_t len) {
  for (std::size_t i = 0, at = 0; i < known->count; ++i) {
    const std::size_t n = known->length[i];
    if (n == len && std::memcmp(known->text + at, dir, len) == 0) return true;
    at += n;
  }
  return false;
}

void known_dirs_add(known_dirs *known, const char *dir, std::size_t len) {
  if (len > sizeof known->text || known_dirs_has(known, dir, len)) return;
  // A full record starts again: it bounds memory, and the folders that
  // matter now come back on their next use.
  if (known->count == KNOWN_DIRS_MAX || known->used + len > sizeof known->text) known_dirs_forget(known);
  std::memcpy(known->text + known->used, dir, len);
  known->length[known->count++] = static_cast<std::uint16_t>(len);
  known->used += len;
}

bool path_has_dot_dot(const char *text, std::size_t len) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= len; ++i) {
    if (i == len || text[i] == '\\' || text[i] == '/') {
      if (i - start == 2 && text[start] == '.' && text[start + 1] == '.') return true;
      start = i + 1;
    }
  }
  return false;
}

namespace {

// "~" and four characters that mean the same in either case.
constexpr char TEMP_PREFIX = '~';
constexpr char TEMP_SYMBOLS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr int TEMP_TRIES = 16;

std::atomic<temp_random_fn> temp_random{plat_secure_random};
std::atomic<bool> temp_transient{true};

// A fresh name at `name`; false when no random bytes came.
bool draw_name(char *name, temp_random_fn random) {
  unsigned char bytes[TEMP_NAME_LENGTH - 1];
  if (!random(bytes, sizeof bytes)) return false;
  name[0] = TEMP_PREFIX;
  for (std::size_t i = 0; i < sizeof bytes; ++i) name[i + 1] = TEMP_SYMBOLS[bytes[i] % (sizeof TEMP_SYMBOLS - 1)];
  name[TEMP_NAME_LENGTH] = '\0';
  return true;
}

char *name_part(temp_file *t) { return t->path + std::strlen(t->path) - TEMP_NAME_LENGTH; }

// Gives a transient file its lasting name: an unnamed one takes the drawn
// name, or a fresh one when that is taken meanwhile.
bool keep(temp_file *t) {
  if (!t->transient) return true;
  const temp_random_fn random = temp_random.load();
  bool kept = false;
  for (int attempt = 0; attempt < TEMP_TRIES && !kept; ++attempt) {
    bool taken = false;
    kept = plat_transient_keep(t->file, t->path, &taken) == 1;
    if (kept || !taken || t->named || !draw_name(name_part(t), random)) break;
  }
  if (kept) {
    t->transient = false;
    t->named = true;
  }
  return kept;
}

}  // namespace

void temp_file_set_random(temp_random_fn random) {
  temp_random.store(random != nullptr ? random : plat_secure_random);
}

void temp_file_set_transient(bool allowed) { temp_transient.store(allowed); }

int temp_file_create(temp_file *t, const char *target) {
  *t = temp_file{};
  if (target == nullptr) return 0;
  const temp_random_fn random = temp_random.load();
  bool try_transient = temp_transient.load();
  // The folder is the target's text up to its last separator.
  std::size_t folder = std::strlen(target);
  while (folder > 0 && target[folder - 1] != '\\' && target[folder - 1] != '/') --folder;
  if (folder + TEMP_NAME_LENGTH >= TEMP_PATH_SIZE) return 0;
  std::memcpy(t->path, target, folder);
  char *name = t->path + folder;
  for (int attempt = 0; attempt < TEMP_TRIES; ++attempt) {
    // The name is drawn first also for an unnamed file: it is the one the
    // file gets when it is kept.
    if (!draw_name(name, random)) break;
    bool taken = false;
    if (try_transient) {
      t->file = plat_fcreate_transient(t->path, &t->named, &taken);
      t->transient = t->file != nullptr;
      // Refused by the system or its file system: an ordinary file, here
      // and for the remaining tries.
      if (t->file == nullptr && !taken) try_transient = false;
    }
    if (t->file == nullptr && !taken) {
      t->file = plat_fcreate_new(t->path, &taken);
      t->named = t->file != nullptr;
    }
    if (t->file != nullptr) {
      // Blocks are written whole: a stream buffer would only add a copy and
      // a status query for its size.
      std::setvbuf(t->file, nullptr, _IONBF, 0);
      return 1;
    }
    if (!taken) break;
  }
  *t = temp_file{};
  return 0;
}

int temp_file_write(temp_file *t, std::uint32_t size, const void *data) {
  if (t->file == nullptr) return 0;
  return write_block(t->file, size, data) && std::fflush(t->file) == 0;
}

int temp_file_close(temp_file *t) {
  if (t->file == nullptr) return 0;
  const bool kept = std::fflush(t->file) == 0 && keep(t);
  const bool closed = std::fclose(t->file) == 0;
  t->file = nullptr;
  // A transient file went with its handle; its name is nobody's to remove.
  if (t->transient) *t = temp_file{};
  return kept && closed;
}

int temp_file_commit(temp_file *t, const char *target) {
  if (t->path[0] == '\0') return 0;
  // The file is this call's own: it stands, and needs no query before the rename.
  if ((t->file != nullptr && !temp_file_close(t)) || plat_rename(t->path, target) != 0) {
    temp_file_discard(t);
    return 0;
  }
  *t = temp_file{};
  return 1;
}

void temp_file_discard(temp_file *t) {
  if (t->file != nullptr) std::fclose(t->file);
  // unlink: a file this call made, never a directory. A transient one went
  // with its handle.
  if (t->named && !t->transient && t->path[0] != '\0') plat_remove(t->path);
  *t = temp_file{};
}

int file_reader_open(file_reader *r, const char *path) {
  r->file = nullptr;
  r->size = 0;
  std::uint64_t size = 0;
  std::FILE *f = plat_fopen_read(path, &size);
  if (f == nullptr) return 0;
  if (size > LARGEST_SIZE) {
    std::fclose(f);
    return 0;
  }
  r->file = f;
  r->size = static_cast<std::uint32_t>(size);
  return 1;
}

int file_reader_read(file_reader *r, std::uint32_t size, void *buffer) {
  if (size == 0) return 1;
  return r->file != nullptr && buffer != nullptr && std::fread(buffer, size, 1, r->file) == 1;
}

void file_reader_close(file_reader *r) {
  if (r->file != nullptr) std::fclose(r->file);
  r->file = nullptr;
}
