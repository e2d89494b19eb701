// The exports that open a session for one request. Each checks and copies
// its arguments before the session, so the request works on our own bytes.
#include <cstdio>
#include <cstring>

#include "KVT_xfer.h"
#include "client/request.h"
#include "client/requests.h"
#include "client/settings.h"
#include "common/text.h"

namespace {

// A zero time-out takes the other's value; both zero refuses.
bool fill_timeouts(std::int32_t *first, std::int32_t *second) {
  if (*first == 0 && *second == 0) return false;
  if (*first == 0) *first = *second;
  if (*second == 0) *second = *first;
  return true;
}

}  // namespace

int client_cng_impl() {
  if (client_needs_init()) return 0;
  return client_run_request("client_cng", client_req_cng);
}

int client_delete_impl(const char *target) {
  if (client_needs_init()) return 0;
  char path[256];
  if (!text_field(path, target)) {
    client_settings.last_error = E_BAD_TEXT;
    return 0;
  }
  char line[300];
  std::snprintf(line, sizeof line, "client_del TARGET:%s", path);
  return client_run_request(line, [&](connection_context *xp, error_code *err) {
    return client_req_delete(xp, target == nullptr ? nullptr : path, err);
  });
}

int client_modelcode_impl(std::uint32_t *code) {
  if (client_needs_init()) return 0;
  return client_run_request("client_modelcode",
                            [code](connection_context *xp, error_code *err) { return client_req_modelcode(xp, code, err); });
}

int client_set_srv_tout_impl(std::int32_t send_ms, std::int32_t recv_ms) {
  if (client_needs_init()) return 0;
  if (!fill_timeouts(&send_ms, &recv_ms)) return 0;
  return client_run_request("client_set_tout", [=](connection_context *xp, error_code *err) {
    return client_req_timeout(xp, static_cast<std::uint32_t>(send_ms), static_cast<std::uint32_t>(recv_ms), err);
  });
}

int client_user_impl(const char *new_login, const char *new_password) {
  if (client_needs_init()) return 0;
  char login_buf[33];
  char pass_buf[33];
  if (!text_field(login_buf, new_login) || !text_field(pass_buf, new_password)) {
    client_settings.last_error = E_BAD_TEXT;
    return 0;
  }
  char line[64];
  std::snprintf(line, sizeof line, "client_user %s", login_buf);
  int ok = client_run_request(line, [&](connection_context *xp, error_code *err) {
    return client_req_user(xp, reinterpret_cast<const std::uint8_t *>(login_buf),
                           reinterpret_cast<const std::uint8_t *>(pass_buf), err);
  });
  std::memset(pass_buf, 0, sizeof pass_buf);
  return ok;
}

char *client_version_impl() {
  if (client_needs_init()) return nullptr;
  return client_run_request("client_version", client_req_version) ? client_settings.version_text : nullptr;
}

char *client_version2_impl() {
  if (client_needs_init()) return nullptr;
  return client_run_request("client_version2", client_req_version2) ? client_settings.version_text : nullptr;
}

int client_write_impl(const char *item) {
  if (client_needs_init()) return 0;
  if (item == nullptr) {
    client_settings.last_error = E_NULL_POINTER;
    return 0;
  }
  char line[300];
  std::snprintf(line, sizeof line, "client_write %.280s", item);
  return client_run_request(line, [item](connection_context *xp, error_code *err) { return client_req_write(xp, err, item); });
}

extern "C" {
KVT_API int KVT_CALL client_cng(void) { return client_cng_impl(); }
KVT_API int KVT_CALL client_delete(const char *target) { return client_delete_impl(target); }
KVT_API int KVT_CALL client_modelcode(uint32_t *code) { return client_modelcode_impl(code); }
KVT_API int KVT_CALL client_set_srv_tout(int32_t send_ms, int32_t recv_ms) {
  return client_set_srv_tout_impl(send_ms, recv_ms);
}
KVT_API int KVT_CALL client_user(const char *new_login, const char *new_password) {
  return client_user_impl(new_login, new_password);
}
KVT_API char *KVT_CALL client_version(void) { return client_version_impl(); }
KVT_API char *KVT_CALL client_version2(void) { return client_version2_impl(); }
KVT_API int KVT_CALL client_write(const char *item) { return client_write_impl(item); }
}
