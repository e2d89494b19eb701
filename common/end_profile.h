// What sets one end of a connection apart from the other. Each end defines
// its record and hands it to the socket and transport routines, which know
// no end by name.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/error.h"

struct end_profile {
  std::uint16_t magic;                            // written into every header this end sends
  bool reads_replies;                             // headers it receives are replies ('o'/'n'), else requests
  const std::atomic<std::int32_t> *send_timeout;  // the word every send of this end reads
  error_code recv_failure;                        // a failed recv, a closed peer, parts beyond the cap
  error_code wait_failure;                        // a failed wait for a receive; 0 writes nothing
  // Null: each wait runs whole. Otherwise waits run in slices of at most a
  // second and give up once the flag is set.
  const std::atomic<bool> *stop;
  bool keeps_deadline;                            // its waits also end at the calling thread's deadline
  void (*trace)(const char *format, ...);         // the end's trace writer
  void (*trace_received)(char letter);            // called for each header received and checked, or null
};
