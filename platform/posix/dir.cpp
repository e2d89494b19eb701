// Directory listing with Windows-style attribute words.
#include "platform/platform.h"
#include "platform/posix/path.h"

#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>

struct plat_dir {
  DIR *handle;
  std::string base;   // the directory, ending in '/'
};

namespace {

// A link reports 0x400, and 0x10 as well when it leads to a directory (as
// Windows reports a directory link); a directory 0x10; anything else is a
// plain file, 0x80. false when nothing stands at the path.
bool attributes_of(const std::string &path, std::uint32_t *attributes) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    bool dir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    *attributes = PLAT_ATTR_LINK | (dir ? PLAT_ATTR_DIRECTORY : 0);
  } else {
    *attributes = S_ISDIR(st.st_mode) ? PLAT_ATTR_DIRECTORY : PLAT_ATTR_NORMAL;
  }
  return true;
}

}  // namespace

plat_dir *plat_dir_open(const char *dir) {
  if (dir == nullptr) return nullptr;
  std::string base = posix_path(dir);
  if (base.empty()) base.push_back('.');
  DIR *handle = opendir(base.c_str());
  if (handle == nullptr) return nullptr;
  if (base.back() != '/') base.push_back('/');
  auto *d = new (std::nothrow) plat_dir{handle, std::move(base)};
  if (d == nullptr) closedir(handle);
  return d;
}

int plat_dir_next(plat_dir *d, char *name, std::size_t name_size, std::uint32_t *attributes) {
  if (d == nullptr || name == nullptr || name_size == 0) return 0;
  while (dirent *e = readdir(d->handle)) {
    std::size_t len = std::strlen(e->d_name);
    // A cut name would address another entry: one that does not fit is
    // passed over.
    if (len >= name_size) continue;
    std::memcpy(name, e->d_name, len + 1);
    if (attributes != nullptr) {
      std::string path = d->base;
      path.append(e->d_name, len);
      // An entry gone since the listing reads as a plain file.
      if (!attributes_of(path, attributes)) *attributes = PLAT_ATTR_NORMAL;
    }
    return 1;
  }
  return 0;
}

void plat_dir_close(plat_dir *d) {
  if (d == nullptr) return;
  closedir(d->handle);
  delete d;
}

int plat_entry_attributes(const char *path, std::uint32_t *attributes) {
  if (path == nullptr || attributes == nullptr) return 0;
  std::string p = posix_path(path);
  // lstat of "link/" would answer for what the link leads to.
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return attributes_of(p, attributes) ? 1 : 0;
}
