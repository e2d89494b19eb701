// Error words: the class of the stage or command in the upper half, the
// reason in the lower 16 bits.
#pragma once

#include <cstdint>

using error_code = std::uint32_t;

inline constexpr error_code CLASS_CONNECT = 0x00010000;
inline constexpr error_code CLASS_LOGIN = 0x00020000;
inline constexpr error_code CLASS_GET = 0x00030000;
inline constexpr error_code CLASS_PUT = 0x00040000;
inline constexpr error_code CLASS_VERSION = 0x00050000;
inline constexpr error_code CLASS_CNG = 0x00060000;
inline constexpr error_code CLASS_TIMEOUT = 0x00070000;
inline constexpr error_code CLASS_DELETE = 0x00080000;
inline constexpr error_code CLASS_USER = 0x00090000;
inline constexpr error_code CLASS_WRITE = 0x000A0000;
inline constexpr error_code CLASS_READ = 0x000B0000;
inline constexpr error_code CLASS_MODEL = 0x000C0000;
inline constexpr error_code CODE_REMOTE = 0x01000000;   // carried in an 'n' reply; alone: bind/accept failed

enum : error_code {
  E_NOT_INITIALISED = 1,
  E_NULL_POINTER = 2,
  E_BAD_TEXT = 3,
  E_NO_MEMORY = 4,
  E_CLIENT_RECV = 5,
  E_CIPHER = 6,
  E_DECIPHER = 7,
  E_REFUSED = 8,            // client: 'n' whose part 1 is not 4 bytes; server: login/model refused
  E_BAD_LETTER = 9,
  E_COMPLEMENT = 10,
  E_MAGIC = 12,
  E_TIMEOUT_VALUE = 14,
  E_PART_LENGTH = 15,
  E_NO_CHALLENGE = 16,
  E_SEND = 17,
  E_FILE_READ = 18,
  E_LIST_DIR = 19,
  E_FILE_WRITE = 20,
  E_DELETE = 21,
  E_NOT_RUNNING = 22,
  E_UNKNOWN_ITEM = 23,
  E_RECV_TIMEOUT = 24,
  E_SERVER_RECV = 25,
  E_ABORTED = 26,
  E_SESSION_BUSY = 27,     // client: a session is already open in this process
};

// The two ways a code is made: a reason under the class of its stage or
// command, and the same with the mark of a code that the device carries in
// an 'n' reply. A class alone is the code with reason 0.
inline constexpr error_code class_code(error_code cls, error_code reason = 0) { return cls | reason; }
inline constexpr error_code remote_code(error_code cls, error_code reason = 0) { return cls | reason | CODE_REMOTE; }

inline constexpr unsigned hi16(error_code e) { return e >> 16; }
inline constexpr unsigned lo16(error_code e) { return e & 0xFFFFu; }
