// The client end's time-out words and the record that the socket and
// transport routines run the client end by.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/end_profile.h"

extern std::atomic<std::int32_t> client_send_timeout;
extern std::atomic<std::int32_t> client_recv_timeout;

// Magic 0x55AA, reads replies, receive failure 5 (a failed wait writes
// nothing), waits run whole and keep no deadline, traces through client_log.
extern const end_profile client_end_profile;
// Set by an abort request of the open session, cleared when a session starts.
extern std::atomic<bool> client_abort_asked;
// The client end whose waits end, within a second, once an abort is asked:
// the download's.
extern const end_profile client_download_profile;
