// The states of a served connection. The dispatcher's table says which
// letters each state takes; the connection's record keeps the state in
// crypto_record::state.
#pragma once

#include <cstdint>

enum session_state : std::uint8_t {
  SESSION_NONE = 0,         // no connection set up: the record is cleared
  SESSION_IDLE = 1,         // set up for the next connection, waiting in accept
  SESSION_CONNECTED = 2,    // accepted: 'C' comes, in plain mode
  SESSION_CHALLENGED = 3,   // the challenge went out: 'L' comes
  SESSION_LOGGED_IN = 4,    // logged in, the model still to confirm: 'M' (or 'R')
  SESSION_READY = 5,        // every request of a session is served
};
