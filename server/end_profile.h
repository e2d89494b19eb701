// The server end's time-out words, its stop flag, and the record that the
// socket and transport routines run the server end by.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/end_profile.h"

extern std::atomic<std::int32_t> server_send_timeout;
extern std::atomic<std::int32_t> server_recv_timeout;

// Set by server_end: every wait of the server end gives up within a second.
// Whoever starts a server run clears it.
extern std::atomic<bool> server_stop_request;

// Magic 0xAA55, reads requests and traces "SERVER_RECV %c" for each, receive
// failures 25 (also a failed wait), waits in slices that server_stop_request
// ends and the thread's deadline cuts, traces through server_log.
extern const end_profile server_end_profile;
