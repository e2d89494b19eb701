// A small client for tests, made of the transport operations only: it
// connects over 127.0.0.1, makes the 'C' handshake, logs in, takes the model
// step and sends requests, and lets a test put any bytes on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/transport.h"
#include "support/ends.h"

struct test_client {
  connection_context xp{};
  error_code err = 0;          // the client end's error word; an 'n' reply's code lands here
  bool enciphered = false;     // after the 'C' exchange
  std::int32_t timeout_ms = 20000;
};

// Connects to 127.0.0.1:port and prepares the buffers. false on failure.
bool tc_connect(test_client *c, std::uint16_t port);
// Closes the connection (if open) and frees the buffers.
void tc_close(test_client *c);

// 'C' in plain mode: takes the challenge and derives the session key and IV
// from login and password. false when no 'o' with a 16-byte challenge came.
bool tc_handshake(test_client *c, const char *login, const char *password);
// 'L' with the texts as parts (lengths: strlen unless given); returns the
// reply letter 'o' or 'n' (code in err), or 0 when the transport failed.
char tc_login(test_client *c, const char *login, const char *password);
// 'M'; after an 'o' the client folds the model into its session IV.
char tc_model(test_client *c, const char *model);
// connect + handshake + login (+ model when not null); true when all 'o'.
bool tc_open(test_client *c, std::uint16_t port, const char *login, const char *password, const char *model = nullptr);

// One request with two parts (either may be empty) and its whole reply:
// the letter, or 0 when the transport failed. The reply's parts stay in
// xp.r_pac.
char tc_request(test_client *c, std::uint8_t letter, const void *p1, std::uint32_t len1, const void *p2,
                std::uint32_t len2);

// The request alone, as one message; the reply is left to the caller.
bool tc_send_request(test_client *c, std::uint8_t letter, const void *p1, std::uint32_t len1, const void *p2,
                     std::uint32_t len2);

// 'P' as a header, the path and the data in 8 MiB blocks; the reply letter.
char tc_put(test_client *c, const std::string &path, const std::vector<std::uint8_t> &data);
// 'G': the reply letter; on 'o' the file's bytes in out.
char tc_get(test_client *c, const std::string &path, std::vector<std::uint8_t> *out);

// Pieces of a message, for tests that build odd ones: a header alone (the
// current chain starts at the session IV), raw blocks continuing it, and a
// reply header and body.
bool tc_send_header(test_client *c, std::uint8_t letter, std::uint32_t len1, std::uint32_t len2);
bool tc_send_raw(test_client *c, const void *data, std::uint32_t len);
bool tc_recv_header(test_client *c);
bool tc_recv_raw(test_client *c, std::uint32_t len);
// Bytes as they are, never enciphered.
bool tc_send_bytes(test_client *c, const void *data, std::size_t len);
// Receives exactly len bytes as they are.
bool tc_recv_bytes(test_client *c, void *data, std::size_t len);

// true when the server closes the connection within timeout_ms (pending
// bytes are read and dropped).
bool tc_wait_closed(test_client *c, std::int32_t timeout_ms = 20000);
// true when a byte arrives within timeout_ms; it stays queued.
bool tc_pending(test_client *c, std::int32_t timeout_ms);
