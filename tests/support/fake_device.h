// The device's side of the opening, for tests that then answer as they like:
// the 'C' exchange with a given challenge and an accepted 'L'.
#pragma once

#include <cstdint>
#include <vector>

#include "common/transport.h"
#include "support/ends.h"

// xp holds the accepted socket, initialised buffers and the account in its
// crypto_record; the session key and IV are set on success. `seen`, when
// given, gets the deciphered header of each request received.
bool fake_device_handshake(connection_context *xp, const std::uint8_t challenge[16], std::int32_t timeout_ms,
                           std::vector<packet_header> *seen = nullptr);
