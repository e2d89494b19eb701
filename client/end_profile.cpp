#include "client/end_profile.h"

#include "common/packet.h"
#include "common/trace.h"

std::atomic<std::int32_t> client_send_timeout{120000};
std::atomic<std::int32_t> client_recv_timeout{120000};

constinit const end_profile client_end_profile{
    .magic = MAGIC_TO_SERVER,
    .reads_replies = true,
    .send_timeout = &client_send_timeout,
    .recv_failure = E_CLIENT_RECV,
    .wait_failure = 0,
    .stop = nullptr,
    .keeps_deadline = false,
    .trace = client_log,
    .trace_received = nullptr,
};

std::atomic<bool> client_abort_asked{false};

constinit const end_profile client_download_profile{
    .magic = MAGIC_TO_SERVER,
    .reads_replies = true,
    .send_timeout = &client_send_timeout,
    .recv_failure = E_CLIENT_RECV,
    .wait_failure = 0,
    .stop = &client_abort_asked,
    .keeps_deadline = false,
    .trace = client_log,
    .trace_received = nullptr,
};
