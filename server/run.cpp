#include "server/run.h"

#include <cstring>
#include <mutex>

#include "common/socket_io.h"
#include "common/text.h"
#include "common/trace.h"
#include "server/handlers.h"
#include "server/state.h"

namespace {

connection_context run_xp;

// The run's record as it stood when its state was last set, for
// server_run_context on other threads.
std::mutex seen_lock;
connection_context seen_xp;

// The host reads the error word on its own thread, so a step of the run
// works on a copy, taken when the step begins, and stores it back when the
// step ends, if it changed it.
class error_copy {
 public:
  error_copy() : word_(server_state.last_error.load()), at_start_(word_) {}
  ~error_copy() {
    if (word_ != at_start_) server_state.last_error.store(word_);
  }
  error_copy(const error_copy &) = delete;
  error_copy &operator=(const error_copy &) = delete;
  error_code *word() { return &word_; }

 private:
  error_code word_;
  const error_code at_start_;
};

int dispatch(connection_context *xp, error_code *err) {
  if (err != nullptr) return server_dispatch(xp, err);
  error_copy copy;
  return server_dispatch(xp, copy.word());
}

// Orders the start and the end of a run against a stop request, so that a
// stop never outlives the run it was meant for.
std::mutex run_lock;

bool claim_run() {
  std::lock_guard<std::mutex> guard(run_lock);
  if (server_state.running.load() != 0) return false;
  server_state.running = 1;
  server_stop_request = false;
  return true;
}

void release_run() {
  std::lock_guard<std::mutex> guard(run_lock);
  server_state.running = 0;
  server_stop_request = false;
}

enum accept_result { ACCEPTED, ACCEPT_FAILED, STOPPED };

// Waits for a client in slices of half a second, so that a stop request
// ends the wait.
accept_result accept_client(plat_socket bind_sock, plat_socket *out) {
  for (;;) {
    if (server_stop_request.load()) return STOPPED;
    const plat_wait_result w = plat_wait_readable(bind_sock, 0, 500000);
    if (w == PLAT_WAIT_TIMEOUT) continue;
    if (w == PLAT_WAIT_ERROR) return ACCEPT_FAILED;
    *out = plat_accept(bind_sock);
    return *out == PLAT_INVALID_SOCKET ? ACCEPT_FAILED : ACCEPTED;
  }
}

}  // namespace

int server_listen(plat_socket *bind_sock, std::uint16_t port, error_code *err) {
  *bind_sock = plat_tcp_socket();
  if (*bind_sock == PLAT_INVALID_SOCKET || !plat_bind_any(*bind_sock, port)) {
    *err = CODE_REMOTE;
    if (*bind_sock != PLAT_INVALID_SOCKET) plat_closesocket(*bind_sock);
    *bind_sock = PLAT_INVALID_SOCKET;
    return 0;
  }
  plat_listen(*bind_sock, 1);
  return 1;
}

int server_connection_setup(connection_context *xp, error_code *err) {
  if (!packet_buffer_init(&xp->r_pac, err) || !packet_buffer_init(&xp->s_pac, err)) return 0;
  xp->model = nullptr;
  std::memset(&xp->cip, 0, sizeof xp->cip);
  char login[33];
  char password[33];
  server_account_copy(login, password);
  text_field(xp->cip.login, sizeof xp->cip.login, login, strnlen(login, 32));
  text_field(xp->cip.password, sizeof xp->cip.password, password, strnlen(password, 32));
  std::memset(password, 0, sizeof password);
  if (server_model_copy(xp->model_text)) xp->model = xp->model_text;
  server_forget_dirs();
  server_enter_state(xp, SESSION_IDLE);
  return 1;
}

void server_serve_connection(connection_context *xp, plat_socket s, error_code *err) {
  xp->socket = s;
  plat_set_nonblocking(s);
  server_enter_state(xp, SESSION_CONNECTED);
  // Cleared by the dispatcher once the session is ready.
  socket_set_deadline(server_opening_limit(server_recv_timeout.load()));
  while (!server_stop_request.load() && socket_peek_timed(server_end_profile, s, server_recv_timeout.load()) && dispatch(xp, err)) {
  }
  socket_clear_deadline();
  server_log("TCP_CLOSE_SOCK\r\n");
  socket_close(server_end_profile, s);
  server_forget_dirs();
  packet_buffer_free(&xp->r_pac);
  packet_buffer_free(&xp->s_pac);
  std::memset(&xp->cip, 0, sizeof xp->cip);
  server_enter_state(xp, SESSION_NONE);
}

std::atomic<std::int32_t> server_opening_cap_ms{120000};

std::int32_t server_opening_limit(std::int32_t recv_timeout_ms) {
  const std::int32_t cap = server_opening_cap_ms.load();
  return recv_timeout_ms < 0 || recv_timeout_ms > cap ? cap : recv_timeout_ms;
}

void server_enter_state(connection_context *xp, session_state state) {
  xp->cip.state = state;
  if (xp != &run_xp) return;
  std::lock_guard<std::mutex> hold(seen_lock);
  seen_xp = run_xp;
}

const connection_context *server_run_context() {
  thread_local connection_context copy;
  std::lock_guard<std::mutex> hold(seen_lock);
  copy = seen_xp;
  return &copy;
}

void server_stop_run() {
  std::lock_guard<std::mutex> guard(run_lock);
  if (server_state.running.load() != 0) server_stop_request = true;
}

int server_run(std::uint16_t port) {
  if (!claim_run()) return 0;
  connection_context *xp = &run_xp;
  std::memset(xp, 0, sizeof *xp);
  xp->socket = PLAT_INVALID_SOCKET;
  plat_net_startup();

  // Each error_copy() below is stored back once its call has returned.
  plat_socket bind_sock = PLAT_INVALID_SOCKET;
  if (!server_listen(&bind_sock, port, error_copy().word())) {
    plat_net_cleanup();
    release_run();
    return 0;
  }
  server_log("VANDREL_PORT %d", static_cast<int>(port));

  while (server_connection_setup(xp, error_copy().word())) {
    plat_socket s = PLAT_INVALID_SOCKET;
    const accept_result a = accept_client(bind_sock, &s);
    if (a == STOPPED) break;
    if (a == ACCEPT_FAILED) {
      plat_closesocket(bind_sock);
      bind_sock = PLAT_INVALID_SOCKET;
      server_state.last_error = CODE_REMOTE;
      break;
    }
    server_serve_connection(xp, s, nullptr);
    if (server_stop_request.load()) break;
  }

  if (bind_sock != PLAT_INVALID_SOCKET) plat_closesocket(bind_sock);
  plat_net_cleanup();
  packet_buffer_free(&xp->r_pac);
  packet_buffer_free(&xp->s_pac);
  std::memset(&xp->cip, 0, sizeof xp->cip);
  server_enter_state(xp, SESSION_NONE);
  release_run();
  return 0;
}
