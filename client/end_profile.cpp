#include "client/end_profile.h"

#include "common/packet.h"
#include "common/trace.h"

std::atomic<std::int32_t> client_send_timeout{120000};
std::atomic<std::int32_t> client_recv_timeout{120000};
std::atomic<bool> client_abort_asked{false};

namespace {

// The two client profiles differ only in what stops their waits.
constexpr end_profile client_profile(const std::atomic<bool> *stop) {
  return {
      .magic = MAGIC_TO_SERVER,
      .reads_replies = true,
      .send_timeout = &client_send_timeout,
      .recv_failure = E_CLIENT_RECV,
      .wait_failure = 0,
      .stop = stop,
      .keeps_deadline = false,
      .trace = client_log,
      .trace_received = nullptr,
  };
}

}  // namespace

constinit const end_profile client_end_profile = client_profile(nullptr);
constinit const end_profile client_download_profile = client_profile(&client_abort_asked);
