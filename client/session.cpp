#include "client/session.h"

#include <cstring>
#include <mutex>

#include "client/settings.h"
#include "common/handshake.h"
#include "common/trace.h"
#include "platform/platform.h"

namespace {

// Guards the two session handles against a client_put_abort from another
// thread while the session that owns them is being closed.
std::mutex handles_lock;
const connection_context *session_owner = nullptr;

bool owns_session(const connection_context *xp) {
  std::lock_guard<std::mutex> hold(handles_lock);
  return session_owner == xp;
}

int exchange(connection_context *xp, crypto_record *cip, error_code *err) {
  return send_packet(client_end_profile, xp->socket, cip, &xp->s_pac, err) &&
         recv_packet_header(client_end_profile, xp->socket, cip, &xp->r_pac, client_recv_timeout, err) &&
         recv_packet_body(client_end_profile, xp->socket, cip, &xp->r_pac, client_recv_timeout, REPLY_CAP, err);
}

}  // namespace

int client_context_init(connection_context *xp) {
  std::memset(&xp->cip, 0, sizeof xp->cip);
  xp->socket = PLAT_INVALID_SOCKET;
  std::memcpy(xp->cip.login, client_settings.login, sizeof xp->cip.login);
  std::memcpy(xp->cip.password, client_settings.password, sizeof xp->cip.password);
  xp->model = nullptr;
  if (client_settings.model != nullptr) {
    std::memcpy(xp->model_text, client_settings.model_text, sizeof xp->model_text);
    xp->model = xp->model_text;
  }
  // A missing buffer is reported by client_open (4).
  error_code unused = 0;
  packet_buffer_init(&xp->r_pac, &unused);
  packet_buffer_init(&xp->s_pac, &unused);

  std::lock_guard<std::mutex> hold(handles_lock);
  if (session_owner != nullptr) return 0;
  session_owner = xp;
  client_settings.send_mutex = plat_mutex_create();
  client_settings.abort_event = plat_event_create(true);
  client_abort_asked = false;
  return 1;
}

bool client_abort_requested() {
  plat_event *e = client_settings.abort_event;
  return e != nullptr && plat_event_wait(e, 0) == 0;
}

int client_request_abort() {
  std::lock_guard<std::mutex> hold(handles_lock);
  if (client_settings.abort_event == nullptr) return 0;
  plat_event_reset(client_settings.abort_event);
  client_abort_asked = true;
  return 1;
}

int client_open(connection_context *xp, const char *address, std::uint16_t port, error_code *err) {
  plat_net_startup();
  client_log("client_open");
  if (!owns_session(xp)) {
    *err = CLASS_CONNECT | E_SESSION_BUSY;
    return 0;
  }
  // Without buffers, or without the mutex that keeps the workers' messages
  // apart, nothing is sent.
  if (xp->r_pac.buffer == nullptr || xp->s_pac.buffer == nullptr || client_settings.send_mutex == nullptr ||
      client_settings.abort_event == nullptr) {
    *err = E_NO_MEMORY;
    return 0;
  }
  auto aborted = [err] {
    if (!client_abort_requested()) return false;
    *err = E_ABORTED;
    return true;
  };
  if (aborted()) return 0;
  if (!tcp_connect(xp, address, port, err)) return 0;
  if (aborted()) return 0;
  client_log("client_connect");
  if (!client_connect(xp, err)) return 0;
  if (aborted()) return 0;
  client_log("client_login");
  if (!client_login(xp, err)) return 0;
  if (aborted()) return 0;
  if (xp->model == nullptr) return 1;
  client_log("client_model");
  if (!client_model(xp, err)) return 0;
  return aborted() ? 0 : 1;
}

int tcp_connect(connection_context *xp, const char *address, std::uint16_t port, error_code *err) {
  xp->socket = plat_tcp_socket();
  if (xp->socket == PLAT_INVALID_SOCKET || !plat_connect(xp->socket, address, port)) {
    client_log("CONNECT ERROR");
    *err = CLASS_CONNECT;
    return 0;
  }
  client_log("CONNECT OK");
  plat_set_nonblocking(xp->socket);
  return 1;
}

int client_connect(connection_context *xp, error_code *err) {
  packet_header *h = header_of(&xp->s_pac);
  h->letter = 'C';
  h->len1 = 0;
  h->len2 = 0;
  int ok = packet_buffer_reserve(&xp->s_pac, 0, 0, err) && exchange(xp, nullptr, err);
  if (ok) {
    const packet_header *r = header_of(&xp->r_pac);
    if (r->len1 != 4) {
      *err = E_PART_LENGTH;
      ok = 0;
    } else if (r->len2 == 0) {
      *err = E_NO_CHALLENGE;
      ok = 0;
    } else if (r->len2 % 16 != 0) {
      *err = E_CIPHER;
      ok = 0;
    } else {
      // A longer part 2 gives the same first block: only 16 bytes are kept.
      std::memcpy(xp->cip.challenge, xp->r_pac.part2, sizeof xp->cip.challenge);
      if (!session_keys_from_challenge(&xp->cip)) {
        *err = E_CIPHER;
        ok = 0;
      }
    }
  }
  if (!ok) *err |= CLASS_CONNECT;
  return ok;
}

int client_login(connection_context *xp, error_code *err) {
  std::uint32_t n1 = static_cast<std::uint32_t>(std::strlen(xp->cip.login));
  std::uint32_t n2 = static_cast<std::uint32_t>(std::strlen(xp->cip.password));
  packet_header *h = header_of(&xp->s_pac);
  h->letter = 'L';
  h->len1 = n1;
  h->len2 = n2;
  if (!packet_buffer_reserve(&xp->s_pac, padded(n1), padded(n2), err)) return 0;
  if (n1 != 0) std::memcpy(xp->s_pac.part1, xp->cip.login, n1);
  if (n2 != 0) std::memcpy(xp->s_pac.part2, xp->cip.password, n2);
  if (!exchange(xp, &xp->cip, err)) {
    *err |= CLASS_LOGIN;
    return 0;
  }
  return 1;
}

int client_model(connection_context *xp, error_code *err) {
  std::uint32_t n = static_cast<std::uint32_t>(std::strlen(xp->model));
  packet_header *h = header_of(&xp->s_pac);
  h->letter = 'M';
  h->len1 = n;
  h->len2 = 0;
  if (!packet_buffer_reserve(&xp->s_pac, padded(n), 0, err)) return 0;
  if (n != 0) std::memcpy(xp->s_pac.part1, xp->model, n);
  if (!exchange(xp, &xp->cip, err)) {
    *err |= CLASS_MODEL;
    return 0;
  }
  if (!session_model_step(&xp->cip, xp->model)) {
    *err = CLASS_MODEL | E_CIPHER;
    return 0;
  }
  return 1;
}

session_error client_error_begin() {
  const error_code now = client_settings.last_error.load();
  return session_error{now, now};
}

void client_error_end(const session_error &e, int ok) {
  if (!ok || e.word != e.at_start) client_settings.last_error = e.word;
}

int client_session_close(connection_context *xp) {
  packet_buffer_free(&xp->r_pac);
  packet_buffer_free(&xp->s_pac);
  if (xp->socket != PLAT_INVALID_SOCKET) {
    socket_close(client_end_profile, xp->socket);
    xp->socket = PLAT_INVALID_SOCKET;
  }
  plat_net_cleanup();
  std::lock_guard<std::mutex> hold(handles_lock);
  if (session_owner == xp) {
    if (client_settings.send_mutex != nullptr) plat_mutex_destroy(client_settings.send_mutex);
    if (client_settings.abort_event != nullptr) {
      plat_event_set(client_settings.abort_event);
      plat_event_destroy(client_settings.abort_event);
    }
    client_settings.send_mutex = nullptr;
    client_settings.abort_event = nullptr;
    session_owner = nullptr;
  }
  return 1;
}
