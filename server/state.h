// The server end's one global record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/error.h"

struct plat_pipe;

struct server_state_t {
  std::atomic<std::uint8_t> running;
  std::atomic<std::uint8_t> cng_count;
  std::uint8_t debug_flag;
  // The host's exports change root, model and account while a connection is
  // served: every change and every read of them holds config_lock (through
  // the calls below), and the serving thread works on copies.
  std::mutex config_lock;
  char root[256];            // ends in '\' once set
  char *model;               // points at model_text, or null
  char model_text[33];
  char account_login[33];
  char account_password[33];
  // Written by the host's calls and by the serving thread, read by
  // server_errmsg on the host's thread: the run's steps work on a copy and
  // store it back whole (server/run.cpp).
  std::atomic<error_code> last_error;
  // secure-connection bridge
  std::atomic<std::uint8_t> ssl_count;
  plat_pipe *ssl_pipe;
};

extern server_state_t server_state;

// At load time: no last error, not running, no root.
void server_reset_globals();

// A copy of the root as it is now ('\0' when none is set).
struct server_root_text {
  char text[256];
};
server_root_text server_root();
// root = the n bytes of text (n below 256, the caller has checked it).
void server_set_root(const char *text, std::size_t n);

// model = a copy of text (at most 32 bytes), or none for null.
void server_set_model(const char *text);
// true with the model's text in out when a model is set; false (out empty)
// when none is.
bool server_model_copy(char out[33]);

// The account fields = the given 33-byte fields.
void server_set_account(const char login[33], const char password[33]);
void server_account_copy(char login[33], char password[33]);
