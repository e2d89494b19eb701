#include "server/ssl_bridge.h"

#include "KVT_xfer.h"
#include "common/socket_io.h"
#include "common/trace.h"
#include "common/transport.h"
#include "platform/platform.h"
#include "server/handlers.h"
#include "server/process_check.h"
#include "server/state.h"

std::atomic<const char *> ssl_pipe_name{SSL_PIPE_NAME};

namespace {

// The wait ends at the receive time-out, read as every socket wait reads
// it, or when server_end asks the run to stop.
int wait_for_application(plat_pipe *p) {
  return plat_pipe_wait_client(p, timeout_wait_ms(server_recv_timeout.load()), &server_stop_request);
}

}  // namespace

int server_ssl_pipe_serve() {
  plat_pipe *p = plat_pipe_create(ssl_pipe_name.load());
  if (p == nullptr) return 0;
  server_state.ssl_pipe = p;
  server_state.ssl_count.fetch_add(1);  // the pipe exists: the application may answer now

  std::uint32_t rtn = 0;
  if (wait_for_application(p)) {
    auto *dst = reinterpret_cast<unsigned char *>(&rtn);
    std::size_t got = 0;
    while (got < sizeof rtn) {
      long n = plat_pipe_read(p, dst + got, sizeof rtn - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  plat_pipe_close(p);
  server_state.ssl_pipe = nullptr;
  return rtn != 0;
}

int server_write_ssl(connection_context *xp, error_code *err) {
  int sent;
  if (!server_check_process(nullptr)) {
    sent = server_refuse(xp, CLASS_WRITE, E_NOT_RUNNING, err);
  } else if (!server_ssl_pipe_serve()) {
    // Answered 0, no answer in time, or no pipe: no reason of its own.
    sent = server_refuse(xp, CLASS_WRITE, 0, err);
  } else {
    sent = server_send_empty_ok(xp, &xp->cip, err);
  }
  if (sent) return HANDLER_SERVED;
  return server_handler_fail(class_code(CLASS_WRITE), "SSL", err);
}

int server_cng_wait_ssl_impl(unsigned char *out, std::int32_t request, std::uint32_t value) {
  if (out == nullptr) return 0;
  if (request == 0) {
    *out = server_state.ssl_count.load();
    return 1;
  }
  return plat_pipe_send(ssl_pipe_name.load(), &value, sizeof value);
}

extern "C" KVT_API int KVT_CALL server_cng_wait_ssl(unsigned char *out, int32_t request, uint32_t value) {
  return server_cng_wait_ssl_impl(out, request, value);
}
