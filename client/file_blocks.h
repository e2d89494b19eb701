// Sending a file's blocks to the peer as one continuing chain.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "common/files.h"
#include "common/transport.h"

// Sends `size` bytes of `file` in blocks of FILE_BLOCK, each padded to whole
// cipher blocks with zeros and enciphered to continue cip's chain. A file of
// more than one block is read and enciphered on a helper thread one block
// ahead of the send, so that the cipher never waits for the socket; at most
// two blocks are held, `first` (FILE_BLOCK bytes at least) and one more.
// 1 / 0 with *err: E_FILE_READ for a failed read, E_SEND for a failed send or
// cipher.
int send_file_blocks(plat_socket s, crypto_record *cip, file_reader *file, std::uint32_t size, std::uint8_t *first,
                     error_code *err);
