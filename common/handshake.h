// The handshake's arithmetic, the same at both ends of a connection.
#pragma once

#include "common/transport.h"

// After 'C': the session key from the record's login and password, and the
// session IV = the challenge enciphered as one block under it from a zero
// chaining value; running_iv ends equal to the session IV. 1 / 0.
int session_keys_from_challenge(crypto_record *cip);

// After a confirmed 'M': the model text (up to 32 bytes) folded into the
// challenge, and the session IV made anew from it under the session key.
int session_model_step(crypto_record *cip, const char *model);
