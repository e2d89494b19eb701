// File and directory helpers: each call opens, acts and closes. 1 / 0.
#pragma once

#include <cstdint>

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
