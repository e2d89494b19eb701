#include "server/state.h"

#include <cstring>


server_state_t server_state;

void server_reset_globals() {
  server_state.last_error = 0;
  server_state.running = 0;
  std::memset(server_state.root, 0, sizeof server_state.root);
}

server_root_text server_root() {
  server_root_text copy;
  std::lock_guard<std::mutex> hold(server_state.config_lock);
  std::memcpy(copy.text, server_state.root, sizeof copy.text);
  return copy;
}

void server_set_root(const char *text, std::size_t n) {
  std::lock_guard<std::mutex> hold(server_state.config_lock);
  std::memcpy(server_state.root, text, n);
  server_state.root[n] = '\0';
}

void server_set_model(const char *text) {
  std::lock_guard<std::mutex> hold(server_state.config_lock);
  if (text == nullptr) {
    server_state.model = nullptr;
    return;
  }
  std::memset(server_state.model_text, 0, sizeof server_state.model_text);
  std::memcpy(server_state.model_text, text, strnlen(text, 32));
  server_state.model = server_state.model_text;
}

bool server_model_copy(char out[33]) {
  std::lock_guard<std::mutex> hold(server_state.config_lock);
  std::memset(out, 0, 33);
  if (server_state.model == nullptr) return false;
  std::memcpy(out, server_state.model_text, strnlen(server_state.model_text, 32));
  return true;
}

void server_set_account(const char login[33], const char password[33]) {
  std::lock_guard<std::mutex> hold(server_state.config_lock);
  std::memcpy(server_state.account_login, login, sizeof server_state.account_login);
  std::memcpy(server_state.account_password, password, sizeof server_state.account_password);
}

void server_account_copy(char login[33], char password[33]) {
  std::lock_guard<std::mutex> hold(server_state.config_lock);
  std::memcpy(login, server_state.account_login, 33);
  std::memcpy(password, server_state.account_password, 33);
}
