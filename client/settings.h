// The client end's one global record, and the exports that work on it alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "client/end_profile.h"
#include "common/error.h"
#include "KVT_xfer.h"

struct plat_thread;
struct plat_mutex;
struct plat_event;

struct client_settings_t {
  std::uint32_t initialised;
  // Written whole by the calls of any thread: a session keeps its own word
  // while it runs (session_error).
  std::atomic<error_code> last_error;
  char *version_text;
  plat_thread *put_thread;
  plat_mutex *send_mutex;
  plat_event *abort_event;
  std::atomic<kvt_progress_fn> progress_callback;
  char local_dir[256];       // ends in '\' once set
  // connection settings: cleared together
  char server_address[32];
  std::uint16_t port;
  char login[33];
  char password[33];
  char *model;               // points at model_text, or null
  char model_text[33];
};

extern client_settings_t client_settings;

// At load time: not initialised, no last error, no connection settings.
void client_reset_globals();

// Reason of an export that needs initialisation, called before client_init.
inline bool client_needs_init() {
  if (client_settings.initialised) return false;
  client_settings.last_error = E_NOT_INITIALISED;
  return true;
}

int client_init_impl(const char *address, unsigned short port, const char *login, const char *password,
                     const char *local_dir);
int client_init_v1_1_impl(const char *address, unsigned short port, const char *login, const char *password,
                          const char *local_dir, const char *model);
int client_set_tout_impl(std::int32_t send_ms, std::int32_t recv_ms);
int client_errmsg_impl(std::uint32_t *code);
int client_version_free_impl();
int client_dllver_impl(char *out);
