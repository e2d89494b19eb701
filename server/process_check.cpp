#include "server/process_check.h"

#include <cstdint>

#include "common/version.h"
#include "platform/platform.h"

std::atomic<const char *> device_app_name{"KVT.exe"};

int server_check_process(char *version_out) {
  char path[1024];
  if (!plat_find_process(device_app_name.load(), path, sizeof path)) return 0;
  if (version_out == nullptr) return 1;
  std::uint32_t ms = 0, ls = 0;
  if (plat_file_version(path, &ms, &ls) == PLAT_VERSION_OK)
    format_file_version(version_out, ms, ls);
  return 1;
}
