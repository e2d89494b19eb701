// File versions as text "a.b.c.d" (at most 23 characters): any file's, and
// the library's own.
#pragma once

#include <cstdint>

// Writes the version text into out (24 bytes at least), or leaves it.
void client_dll_version(char *out);
void server_dllver_impl(char *out);
// Formats a fixed file version (its two words, 16 bits a number); out holds
// at least 24 bytes.
void format_file_version(char *out, std::uint32_t ms, std::uint32_t ls);
