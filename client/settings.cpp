#include "client/settings.h"

#include <cstdlib>
#include <cstring>

#include "client/end_profile.h"
#include "common/trace.h"
#include "common/version.h"

client_settings_t client_settings;

namespace {

void clear_connection_settings() {
  std::memset(client_settings.server_address, 0, sizeof client_settings.server_address);
  client_settings.port = 0;
  std::memset(client_settings.login, 0, sizeof client_settings.login);
  std::memset(client_settings.password, 0, sizeof client_settings.password);
  client_settings.model = nullptr;
  std::memset(client_settings.model_text, 0, sizeof client_settings.model_text);
}

void release_version_text() {
  std::free(client_settings.version_text);
  client_settings.version_text = nullptr;
}

}  // namespace

void client_reset_globals() {
  client_settings.initialised = 0;
  clear_connection_settings();
  client_settings.last_error = 0;
}

int client_init_impl(const char *address, unsigned short port, const char *login, const char *password,
                     const char *local_dir) {
  clear_connection_settings();
  client_settings.last_error = 0;
  if (address == nullptr || login == nullptr || password == nullptr || local_dir == nullptr) {
    client_settings.last_error = E_BAD_TEXT;
    return 0;
  }
  std::size_t dir_len = std::strlen(local_dir);
  bool dir_has_slash = dir_len > 0 && local_dir[dir_len - 1] == '\\';
  if (std::strlen(address) >= sizeof client_settings.server_address || std::strlen(login) > 32 ||
      std::strlen(password) > 32 || dir_len >= 256 || (!dir_has_slash && dir_len >= 255)) {
    client_settings.last_error = E_BAD_TEXT;
    return 0;
  }
  std::strcpy(client_settings.server_address, address);
  client_settings.port = port;
  std::strcpy(client_settings.login, login);
  std::strcpy(client_settings.password, password);
  std::memcpy(client_settings.local_dir, local_dir, dir_len + 1);
  if (!dir_has_slash) std::memcpy(client_settings.local_dir + dir_len, "\\", 2);
  client_log("CURRENT DIR %s", client_settings.local_dir);
  release_version_text();
  if (!client_settings.initialised) {
    client_send_timeout = 120000;
    client_recv_timeout = 120000;
  }
  client_settings.initialised = 1;
  client_settings.progress_callback = nullptr;
  return 1;
}

int client_init_v1_1_impl(const char *address, unsigned short port, const char *login, const char *password,
                          const char *local_dir, const char *model) {
  if (!client_init_impl(address, port, login, password, local_dir)) return 0;
  if (model == nullptr) return 1;
  std::size_t n = std::strlen(model);
  if (n > 32) {
    client_settings.last_error = E_BAD_TEXT;
    return 0;
  }
  std::memcpy(client_settings.model_text, model, n + 1);
  client_settings.model = client_settings.model_text;
  return 1;
}

int client_set_tout_impl(std::int32_t send_ms, std::int32_t recv_ms) {
  if (send_ms == 0 && recv_ms == 0) return 0;
  if (send_ms == 0) send_ms = recv_ms;
  else if (recv_ms == 0) recv_ms = send_ms;
  client_send_timeout = send_ms;
  client_recv_timeout = recv_ms;
  return 1;
}

int client_errmsg_impl(std::uint32_t *code) {
  if (code == nullptr) {
    client_settings.last_error = E_NULL_POINTER;
    return 0;
  }
  *code = client_settings.last_error;
  return 1;
}

int client_version_free_impl() {
  if (client_needs_init()) return 0;
  release_version_text();
  return 1;
}

int client_dllver_impl(char *out) {
  if (out == nullptr) {
    client_settings.last_error = E_NULL_POINTER;
    return 0;
  }
  client_dll_version(out);
  return 1;
}
