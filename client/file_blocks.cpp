#include "client/file_blocks.h"

#include <cstring>

#include "client/end_profile.h"
#include "common/block_pipeline.h"

namespace {

struct send_job {
  plat_socket socket;
  crypto_record *cip;
  file_reader *file;
};

// Reads the next block, pads it with zeros and enciphers it.
int make_block(void *ctx, const file_block &b, error_code *err) {
  auto *job = static_cast<send_job *>(ctx);
  const auto m = padded(b.n);
  std::memset(b.data + b.n, 0, m - b.n);
  if (!file_reader_read(job->file, b.n, b.data)) {
    *err = E_FILE_READ;
    return 0;
  }
  if (!encipher_blocks(job->cip, b.data, m)) {
    *err = E_SEND;
    return 0;
  }
  return 1;
}

int send_block(void *ctx, const file_block &b, error_code *err) {
  error_code ignored = 0;
  const auto m = static_cast<std::size_t>(padded(b.n));
  if (socket_send_timed(client_end_profile, static_cast<send_job *>(ctx)->socket, b.data, m, client_send_timeout.load(),
                        &ignored) == 1)
    return 1;
  *err = E_SEND;
  return 0;
}

}  // namespace

int send_file_blocks(plat_socket s, crypto_record *cip, file_reader *file, std::uint32_t size, std::uint8_t *first,
                     error_code *err) {
  send_job job{s, cip, file};
  return run_block_pipeline({nullptr, make_block, send_block, &job}, size, first, err);
}
