// File and directory helpers: each call opens, acts and closes. 1 / 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

int file_append(const char *path, std::uint32_t size, const void *data);
int file_save(const char *path, std::uint32_t size, const void *data);
// A size without data is refused before the file is opened.
int file_write(const char *path, std::uint32_t size, const void *data);
int file_write_with_header(const char *path, std::uint32_t size, const void *data, std::uint32_t header_size,
                           const void *header);
int file_read(const char *path, std::uint32_t size, void *buffer);
int file_read_at(const char *path, std::uint32_t size, void *buffer, std::uint32_t offset);
// Up to row_count lines into rows of row_size bytes; each row's first "\r\n"
// ends it, a longer line goes on in the next row, rows after the last line
// stay as they were.
int file_read_lines(const char *path, int row_size, int row_count, char *table);
// 1 when the path exists, with its size (0 for a directory, on every
// platform); 0 with size 0 when it is missing. Files of 4 GiB or more cannot
// be described in 32 bits: they count as missing, never as a cut size.
int file_get_size(const char *path, std::uint32_t *size);
int path_remove(const char *path);
// True when a directory stands at the path.
bool path_is_directory(const char *path);
int path_rename(const char *new_path, const char *old_path);
// Makes the missing directories before the file's name (never the first
// name of the path), with '\' or '/' between names; 0 for a path without a
// separator or a prefix of 256 bytes or more. A directory that cannot be
// made shows when the file is opened.
int make_parent_dirs(const char *path);

// Folders that a session has found or made, so that the next file in them
// needs no status query. Whoever removes folders forgets the record; it is
// bounded and starts again when full.
inline constexpr std::size_t KNOWN_DIRS_MAX = 64;
struct known_dirs {
  char text[8192];                       // the folders' texts one after the other
  std::uint16_t length[KNOWN_DIRS_MAX];  // each with its final separator
  std::size_t count = 0;
  std::size_t used = 0;
};
void known_dirs_forget(known_dirs *known);
bool known_dirs_has(const known_dirs *known, const char *dir, std::size_t len);
void known_dirs_add(known_dirs *known, const char *dir, std::size_t len);
// As above; a folder in `known` is taken as standing, and the file's folder
// goes into it once it stands. Null: no record.
int make_parent_dirs(const char *path, known_dirs *known);

// True when a name between separators ('\' or '/', or at either end of the
// text) is "..": such a path would leave the folder it is joined to.
bool path_has_dot_dot(const char *text, std::size_t len);

// ---- temporary files --------------------------------------------------------
// A transfer is written to a new file beside its target and renamed over the
// target only when complete. Where the system allows, the file is one that
// the system removes should the process end before it is kept, killed
// outright included: without a name until then (Linux), or named with its
// deletion pending (Windows). Where it does not, the file is an ordinary one
// under its temporary name. Either way the name is a short one of its own in
// the target's folder, made exclusively, so nothing that stands there (a
// user's file, a link, a FIFO) is ever opened; its length does not depend on
// the target's, so a temporary path never grows past the target's folder
// plus TEMP_NAME_LENGTH characters.

inline constexpr std::size_t TEMP_NAME_LENGTH = 5;
inline constexpr std::size_t TEMP_PATH_SIZE = 256 + TEMP_NAME_LENGTH + 1;

struct temp_file {
  char path[TEMP_PATH_SIZE] = {};  // its name, or the one it gets when kept
  std::FILE *file = nullptr;
  bool transient = false;          // the system removes it unless it is kept
  bool named = false;              // something stands at path while it is written
};

// Fills `count` bytes; 1 on success.
using temp_random_fn = int (*)(void *dst, std::size_t count);
// Where the names' random part comes from; null restores the system's
// secure source. For tests that need a name taken or no name at all.
void temp_file_set_random(temp_random_fn random);
// false makes every temporary file an ordinary named one, as on a file
// system that refuses the other kind; for tests.
void temp_file_set_transient(bool allowed);

// Creates the file beside `target` (a taken name is retried a few times).
// 1 with t open; 0 when no file could be made.
int temp_file_create(temp_file *t, const char *target);
// Writes one block whole and flushes it; 1 / 0.
int temp_file_write(temp_file *t, std::uint32_t size, const void *data);
// Flushes, keeps the file under its temporary name (another is drawn when
// that one is taken meanwhile) and closes it; 1 when nothing was lost. On
// failure a file that was never kept is gone.
int temp_file_close(temp_file *t);
// Closes (when still open) and renames over `target`; on failure the
// temporary file is removed and the target stays as it was. 1 / 0.
int temp_file_commit(temp_file *t, const char *target);
// Closes and removes the temporary file, if one was made.
void temp_file_discard(temp_file *t);

// ---- reading a file once ------------------------------------------------------
// A transfer opens its file once and reads it in whole blocks; the size is
// that of the file that was opened, so it and the data cannot disagree.

struct file_reader {
  std::FILE *file = nullptr;
  std::uint32_t size = 0;
};

// 1 with r open and its size; 0 for a missing file, a directory, or a file of
// 4 GiB or more (as file_get_size).
int file_reader_open(file_reader *r, const char *path);
// The next `size` bytes whole, in one read of the system where it allows; 1 / 0.
int file_reader_read(file_reader *r, std::uint32_t size, void *buffer);
void file_reader_close(file_reader *r);
