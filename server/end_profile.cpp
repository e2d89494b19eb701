#include "server/end_profile.h"

#include "common/packet.h"
#include "common/trace.h"

std::atomic<std::int32_t> server_send_timeout{120000};
std::atomic<std::int32_t> server_recv_timeout{120000};

std::atomic<bool> server_stop_request{false};

namespace {
void trace_request(char letter) { server_log("SERVER_RECV %c", letter); }
}  // namespace

constinit const end_profile server_end_profile{
    .magic = MAGIC_TO_CLIENT,
    .reads_replies = false,
    .send_timeout = &server_send_timeout,
    .recv_failure = E_SERVER_RECV,
    .wait_failure = E_SERVER_RECV,
    .stop = &server_stop_request,
    .keeps_deadline = true,
    .trace = server_log,
    .trace_received = trace_request,
};
