// Files and folders as tests make and read them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes data to a file, making the folders above it.
void write_bytes(const std::filesystem::path &file, const std::vector<std::uint8_t> &data);
// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path &file);
// Names found directly in dir, sorted.
std::vector<std::string> names_in(const std::filesystem::path &dir);
// Every regular file below root, relative, with '/' between names, sorted.
std::vector<std::string> files_below(const std::filesystem::path &root);
// Every name below dir at any depth, links not followed, sorted.
std::vector<std::string> tree_of(const std::filesystem::path &dir);
// Makes a link at `at` to `target` (a folder or a file); false where the
// platform or the run's rights cannot make one (wine cannot).
bool make_link(const std::filesystem::path &target, const std::filesystem::path &at);
