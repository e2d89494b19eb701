// The server_* exports: configuration, the run, and what the host reads back.
#include <cstring>

#include "KVT_xfer.h"
#include "common/version.h"
#include "kvt_deployment.h"
#include "server/account.h"
#include "server/run.h"
#include "server/state.h"

namespace {

int set_root(const char *dir) {
  if (dir == nullptr) {
    server_state.last_error = E_BAD_TEXT;
    return 0;
  }
  std::size_t n = std::strlen(dir);
  // An empty root would serve the process's current directory.
  const bool slash = n > 0 && dir[n - 1] == '\\';
  if (n == 0 || n >= 256 || (!slash && n + 1 >= 256)) {
    server_state.last_error = E_BAD_TEXT;
    return 0;
  }
  char root[256];
  std::memcpy(root, dir, n);
  if (!slash) root[n++] = '\\';
  server_set_root(root, n);
  return 1;
}

// The account calls work on a copy of the error word (the serving thread
// writes it too) and store it back when they changed it.
int set_account(const char *login, const char *password, error_code *err) {
  if (login != nullptr && password != nullptr) {
    const std::size_t l1 = std::strlen(login);
    const std::size_t l2 = std::strlen(password);
    if (l1 > 32 || l2 > 32) {
      *err = E_BAD_TEXT;
      return 0;
    }
    return server_account_write(login, static_cast<std::uint32_t>(l1), password, static_cast<std::uint32_t>(l2), err);
  }
  if (server_account_read(err)) return 1;
  // The code of the failed read stays for the host to see.
  const char *fallback = KVT_DEFAULT_CREDENTIAL;
  const auto n = static_cast<std::uint32_t>(std::strlen(fallback));
  error_code ignored = 0;
  if (server_account_write(fallback, n, fallback, n, &ignored)) return 1;
  *err = E_FILE_WRITE;
  return 0;
}

int set_account(const char *login, const char *password) {
  error_code word = server_state.last_error.load();
  const error_code at_start = word;
  const int ok = set_account(login, password, &word);
  if (word != at_start) server_state.last_error = word;
  return ok;
}

int set_model(const char *model) {
  if (model != nullptr && std::strlen(model) > 32) {
    server_state.last_error = E_BAD_TEXT;
    return 0;
  }
  server_set_model(model);
  return 1;
}

}  // namespace

extern "C" {

KVT_API int KVT_CALL server_start(unsigned short port) { return server_run(port); }

KVT_API int KVT_CALL server_errmsg(uint32_t *code) {
  if (code == nullptr) {
    server_state.last_error = E_NULL_POINTER;
    return 0;
  }
  *code = server_state.last_error.load();
  return 1;
}

KVT_API int KVT_CALL server_current(const char *dir) { return set_root(dir); }

KVT_API int KVT_CALL server_dllver(char *out) {
  if (out == nullptr) {
    server_state.last_error = E_NULL_POINTER;
    return 0;
  }
  server_dllver_impl(out);
  return 1;
}

// Stops an active run within a second; the run returns through its end.
KVT_API int KVT_CALL server_end(void) {
  server_stop_run();
  return 0;
}

KVT_API int KVT_CALL server_debug_print(unsigned char flag) {
  if (server_state.running.load() != 0) return 0;
  server_state.debug_flag = flag;
  return 1;
}

KVT_API int KVT_CALL server_cng(unsigned char *count) {
  if (count == nullptr) return 0;
  *count = server_state.cng_count.load();
  return 1;
}

KVT_API int KVT_CALL server_account(const char *login, const char *password) { return set_account(login, password); }

KVT_API int KVT_CALL server_initstart(unsigned short port, const char *login, const char *password, const char *dir) {
  if (!server_current(dir)) return 0;
  if (!server_account(login, password)) return 0;
  return server_start(port);
}

KVT_API int KVT_CALL server_initstart_v1_1(unsigned short port, const char *login, const char *password,
                                           const char *dir, const char *model) {
  if (!server_model(model)) return 0;
  return server_initstart(port, login, password, dir);
}

KVT_API int KVT_CALL server_model(const char *model) { return set_model(model); }

}  // extern "C"
