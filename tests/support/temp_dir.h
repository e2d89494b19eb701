// A fresh folder per test below the system's temporary folder, removed with
// everything in it at the end, and the library's form of paths ('\' between
// names).
#pragma once

#include <filesystem>
#include <string>

// A native path in the library's form: every '/' turned into '\'.
std::string lib_path(const std::filesystem::path &p);
// A folder as the library takes a root: its library form ending in '\'.
std::string root_text(const std::filesystem::path &dir);

class temp_dir {
public:
  temp_dir();
  ~temp_dir();   // gives the owner back its rights on the folder, then removes it
  temp_dir(const temp_dir &) = delete;
  temp_dir &operator=(const temp_dir &) = delete;

  std::filesystem::path path;   // empty when no folder could be made

  bool ok() const { return !path.empty(); }
  std::string str() const { return path.string(); }
  // A name below the folder ('/' between names).
  std::filesystem::path at(const std::string &relative) const { return path / relative; }
  // The library's path of a name below the folder; the folder itself when empty.
  std::string lib(const std::string &relative = "") const;

  // Writes content to a file below the folder, making the folders above it.
  void write(const std::string &relative, const std::string &content = "x") const;
  std::string read(const std::string &relative) const;
  void folder(const std::string &relative) const;
  // true when an entry of any kind is there (a link is not followed).
  bool exists(const std::string &relative) const;
};
