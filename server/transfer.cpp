// 'G' and 'P': files in 8 MiB blocks that continue the chain of one header.
#include <algorithm>
#include <cstring>

#include "common/block_pipeline.h"
#include "common/files.h"
#include "server/handlers.h"
#include "server/paths.h"
#include "server/state.h"

namespace {

// A download's steps: the handler reads a block and sends the one before
// while the block between is enciphered, chained to the block before it.
struct get_job {
  plat_socket socket;
  crypto_record *cip;
  const char *fpass;
};

// The block zero-padded to whole cipher blocks.
int read_block(void *ctx, const file_block &b, error_code *err) {
  auto *g = static_cast<get_job *>(ctx);
  std::memset(b.data + b.n, 0, padded(b.n) - b.n);
  if (file_read_at(g->fpass, b.n, b.data, b.offset) == 1) return 1;
  *err = E_FILE_READ;
  return 0;
}

int encipher_block(void *ctx, const file_block &b, error_code *err) {
  if (encipher_blocks(static_cast<get_job *>(ctx)->cip, b.data, padded(b.n))) return 1;
  *err = E_SEND;
  return 0;
}

int send_block(void *ctx, const file_block &b, error_code *err) {
  error_code ignored = 0;
  const auto m = static_cast<std::size_t>(padded(b.n));
  if (socket_send_timed(server_end_profile, static_cast<get_job *>(ctx)->socket, b.data, m, server_send_timeout.load(),
                        &ignored) == 1)
    return 1;
  *err = E_SEND;
  return 0;
}

}  // namespace

int server_cmd_get(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (!recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
    return server_handler_fail(CLASS_GET, "GET", err);

  char fpass[256];
  std::uint32_t fsize = 0;
  if (!server_build_path(server_root().text, xp->r_pac.part1, header_of(&xp->r_pac)->len1, fpass)) {
    *err = E_BAD_TEXT;
  } else if (!file_get_size(fpass, &fsize)) {
    *err = E_FILE_READ;
  } else {
    if (!packet_buffer_reserve(&xp->s_pac, FILE_BLOCK, 0, err)) return server_handler_fail(CLASS_GET, "GET", err);
    packet_header *h = header_of(&xp->s_pac);
    h->letter = 'o';
    h->len1 = fsize;
    h->len2 = 0;
    if (!send_packet_header(server_end_profile, xp->socket, cip, &xp->s_pac, err))
      return server_handler_fail(CLASS_GET, "GET", err);
    // The 'o' header has gone: a block that cannot be read ends the connection.
    get_job job{xp->socket, cip, fpass};
    const block_steps steps{read_block, encipher_block, send_block, &job};
    if (!run_block_pipeline(steps, fsize, xp->s_pac.part1, err)) return server_handler_fail(CLASS_GET, "GET", err);
    return HANDLER_SERVED;
  }
  if (!send_ng_reply(server_end_profile, xp->socket, cip, &xp->s_pac, CLASS_GET, err)) return server_handler_fail(CLASS_GET, "GET", err);
  return HANDLER_SERVED;
}

// The file is received into a temporary file beside it and renamed over the
// target only when complete, so a failed upload leaves the old file as it was.
namespace {

// The folders this connection has found or made.
known_dirs session_dirs;

// A folder removed behind the session's back makes the creation fail once:
// it is made again from what stands now.
int create_beside(temp_file *temp, const char *fpass) {
  if (make_parent_dirs(fpass, &session_dirs) && temp_file_create(temp, fpass)) return 1;
  known_dirs_forget(&session_dirs);
  return make_parent_dirs(fpass, &session_dirs) && temp_file_create(temp, fpass);
}

int put_refuse(connection_context *xp, temp_file *temp, error_code *err) {
  temp_file_discard(temp);
  if (!send_ng_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, CLASS_PUT, err)) return server_handler_fail(CLASS_PUT, "PUT", err);
  return HANDLER_SERVED;
}

int put_fail(temp_file *temp, error_code *err) {
  temp_file_discard(temp);
  return server_handler_fail(CLASS_PUT, "PUT", err);
}

}  // namespace

namespace {

// An upload's steps: the handler receives a block while the one before is
// deciphered, chained to the block before it, and written.
struct put_job {
  plat_socket socket;
  crypto_record *cip;
  temp_file *temp;
};

int recv_block(void *ctx, const file_block &b, error_code *err) {
  const auto m = static_cast<std::size_t>(padded(b.n));
  return socket_recv_timed(server_end_profile, static_cast<put_job *>(ctx)->socket, b.data, m,
                           server_recv_timeout.load(), err);
}

int decipher_and_write(void *ctx, const file_block &b, error_code *err) {
  auto *p = static_cast<put_job *>(ctx);
  if (!decipher_blocks(p->cip, b.data, padded(b.n))) {
    *err = E_DECIPHER;
    return 0;
  }
  if (temp_file_write(p->temp, b.n, b.data)) return 1;
  *err = E_FILE_WRITE;
  return 0;
}

}  // namespace

int server_cmd_put(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  const std::uint32_t len1 = header_of(&xp->r_pac)->len1;
  const std::uint32_t len2 = header_of(&xp->r_pac)->len2;
  char fpass[256];
  temp_file temp;

  if (padded(len1) > SERVER_REQUEST_CAP) {
    *err = E_SERVER_RECV;
    return put_fail(&temp, err);
  }
  if (!recv_raw_blocks(server_end_profile, xp->socket, cip, &xp->r_pac, len1, server_recv_timeout.load(), err))
    return put_fail(&temp, err);
  if (!server_build_path(server_root().text, xp->r_pac.part1, len1, fpass)) {
    *err = E_BAD_TEXT;
    return put_refuse(xp, &temp, err);
  }
  // A directory at the target stays; the upload is refused before its data.
  if (path_is_directory(fpass) || !create_beside(&temp, fpass)) {
    *err = E_FILE_WRITE;
    return put_refuse(xp, &temp, err);
  }

  if (len2 != 0 && !packet_buffer_reserve(&xp->r_pac, padded(std::min(len2, FILE_BLOCK)), 0, err))
    return put_fail(&temp, err);
  put_job job{xp->socket, cip, &temp};
  const block_steps steps{recv_block, decipher_and_write, nullptr, &job};
  // A block that cannot be written is refused; any other failure ends the connection.
  if (!run_block_pipeline(steps, len2, xp->r_pac.part1, err))
    return *err == E_FILE_WRITE ? put_refuse(xp, &temp, err) : put_fail(&temp, err);
  if (!temp_file_close(&temp)) {
    *err = E_FILE_WRITE;
    return put_fail(&temp, err);
  }
  if (!temp_file_commit(&temp, fpass)) {
    *err = E_FILE_WRITE;
    return put_refuse(xp, &temp, err);
  }
  // The file is complete and in place; an 'o' that cannot be sent ends the
  // connection but keeps what arrived whole.
  if (!server_send_empty_ok(xp, cip, err)) return server_handler_fail(CLASS_PUT, "PUT", err);
  return HANDLER_SERVED;
}

void server_forget_dirs() { known_dirs_forget(&session_dirs); }
