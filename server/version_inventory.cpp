#include "server/version_inventory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/trace.h"
#include "common/transport.h"
#include "platform/platform.h"
#include "server/handlers.h"
#include "server/state.h"

namespace {

constexpr std::size_t EXE_PATH_SIZE = 260;
constexpr char FALLBACK_DIR[] = "C:\\KVTSYS\\";

bool listed(std::string_view name, std::uint32_t attributes) {
  if (name == "." || name == "..") return false;
  if (name.find(".exe") == std::string_view::npos && name.find(".dll") == std::string_view::npos) return false;
  return attributes != PLAT_ATTR_DIRECTORY;
}

// One member "key":"a.b.c.d", for an entry of `dir`; 0 when the file's
// version is there but cannot be read, which gives no member.
int format_member(const char *dir, const char *name, char *out, std::size_t size) {
  char path[EXE_PATH_SIZE + 256];
  if (std::snprintf(path, sizeof path, "%s%s", dir, name) >= static_cast<int>(sizeof path)) return 0;
  std::uint32_t ms = 0, ls = 0;
  switch (plat_file_version(path, &ms, &ls)) {
    case PLAT_VERSION_NONE:
      std::snprintf(out, size, "\"%s\":\"0.0.0.0\",", name);
      return 1;
    case PLAT_VERSION_OK: {
      const char *key = name;
      char model[33];
      if (server_model_copy(model) && std::strcmp(name, "KVT.exe") == 0) key = model;
      std::snprintf(out, size, "\"%s\":\"%u.%u.%u.%u\",", key, ms >> 16, ms & 0xFFFFu, ls >> 16, ls & 0xFFFFu);
      return 1;
    }
    case PLAT_VERSION_UNREADABLE:
      break;
  }
  return 0;
}

}  // namespace

char *server_version_inventory_of(const char *dir, std::uint32_t *length, error_code *err) {
  std::size_t size = 2;  // the text and its terminator
  // The block always holds one byte more than the running size, so that the
  // closing brace of an inventory without members fits with its terminator.
  char *text = static_cast<char *>(std::malloc(size + 1));
  if (text == nullptr) {
    *err = E_NO_MEMORY;
    return nullptr;
  }
  std::strcpy(text, "{");

  if (plat_dir *search = plat_dir_open(dir)) {
    char name[256];
    std::uint32_t attributes = 0;
    while (plat_dir_next(search, name, sizeof name, &attributes)) {
      char member[256 + 64];
      if (!listed(name, attributes) || !format_member(dir, name, member, sizeof member)) continue;
      std::size_t add = std::strlen(member);
      char *grown = static_cast<char *>(std::realloc(text, size + add + 2));
      if (grown == nullptr) {
        plat_dir_close(search);
        std::free(text);
        *err = E_NO_MEMORY;
        return nullptr;
      }
      text = grown;
      std::memcpy(text + size - 1, member, add + 1);
      size += add;
      server_log("%s", text);
    }
    plat_dir_close(search);
  }

  std::size_t len = size - 1;
  if (text[len - 1] == ',') {
    text[len - 1] = '}';
  } else {
    text[len++] = '}';  // room was kept: "{}"
    text[len] = '\0';
  }
  *length = static_cast<std::uint32_t>(len);
  return text;
}

char *server_version_inventory(std::uint32_t *length, error_code *err) {
  char dir[EXE_PATH_SIZE];
  std::size_t cut = 0;
  if (plat_host_exe_path(dir, sizeof dir)) {
    std::string_view path = dir;
    std::size_t sep = path.find_last_of("\\/");
    if (sep != std::string_view::npos) cut = sep + 1;
  }
  if (cut == 0) return server_version_inventory_of(FALLBACK_DIR, length, err);
  dir[cut - 1] = '\\';
  dir[cut] = '\0';
  return server_version_inventory_of(dir, length, err);
}

int server_read_version(connection_context *xp, error_code *err) {
  std::uint32_t vlen = 0;
  char *text = server_version_inventory(&vlen, err);
  if (text == nullptr) {
    if (server_refuse(xp, CLASS_VERSION, E_FILE_READ, err)) return HANDLER_SERVED;
  } else if (packet_buffer_reserve(&xp->s_pac, padded(vlen), 0, err)) {
    header_of(&xp->s_pac)->len1 = vlen;
    header_of(&xp->s_pac)->len2 = 0;
    std::memcpy(xp->s_pac.part1, text, vlen);
    std::memset(xp->s_pac.part1 + vlen, 0, padded(vlen) - vlen);
    if (send_ok_reply(xp->socket, &xp->cip, &xp->s_pac, err)) {
      std::free(text);
      return HANDLER_SERVED;
    }
  }
  std::free(text);
  return server_handler_fail(remote_code(CLASS_VERSION), "VERSION", err);
}
