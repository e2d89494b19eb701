// A named file whose deletion is pending until it is kept: the system
// removes it when its handle closes, also when the process is killed or
// its console closed.
#include "platform/platform.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

bool set_pending_delete(HANDLE h, bool pending) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = pending ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

std::FILE *plat_fcreate_transient(const char *path, bool *named, bool *taken) {
  if (named != nullptr) *named = true;
  if (taken != nullptr) *taken = false;
  if (path == nullptr) return nullptr;
  // DELETE access is what lets the handle set the disposition; CREATE_NEW
  // opens nothing that stands at the name.
  HANDLE h = CreateFileA(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    if (taken != nullptr) *taken = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  if (!set_pending_delete(h, true)) {
    // The file system keeps no such disposition: the caller makes a plain file.
    CloseHandle(h);
    DeleteFileA(path);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE *f = _fdopen(fd, "wb");
  if (f == nullptr) _close(fd);
  return f;
}

int plat_transient_keep(std::FILE *f, const char *, bool *taken) {
  if (taken != nullptr) *taken = false;
  if (f == nullptr) return 0;
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
  return h != INVALID_HANDLE_VALUE && set_pending_delete(h, false) ? 1 : 0;
}
