// 'G' and 'P': files in 8 MiB blocks that continue the chain of one header.
#include <cstring>

#include "common/files.h"
#include "server/block_helper.h"
#include "server/handlers.h"
#include "server/paths.h"
#include "server/state.h"

namespace {

constexpr std::uint32_t BLOCK = 8 * 1024 * 1024;

}  // namespace

namespace {

// A second block buffer for the helper's side of a transfer, freed with it.
struct spare_block {
  packet_buffer pac{};
  ~spare_block() { packet_buffer_free(&pac); }
};

bool reserve_blocks(packet_buffer *main, spare_block *spare, bool two, error_code *err) {
  if (!packet_buffer_reserve(main, BLOCK, 0, err)) return false;
  return !two || (packet_buffer_init(&spare->pac, err) && packet_buffer_reserve(&spare->pac, BLOCK, 0, err));
}

// Enciphers a block read beforehand, chained to the block before: the
// helper's side of a download is the serial chain alone.
error_code encipher_block(void *ctx, std::uint8_t *data, std::uint32_t n) {
  if (!encipher_blocks(static_cast<crypto_record *>(ctx), data, padded(n))) return E_SEND;
  return 0;
}

// The block at `offset`, zero-padded to whole cipher blocks.
bool read_block(const char *fpass, std::uint8_t *data, std::uint32_t n, std::uint32_t offset) {
  std::memset(data + n, 0, padded(n) - n);
  return file_read_at(fpass, n, data, offset) == 1;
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
    // A file of more than one block is enciphered on a helper thread while
    // the handler reads the block after it and sends the one before.
    const bool two = fsize > BLOCK;
    spare_block spare;
    if (!reserve_blocks(&xp->s_pac, &spare, two, err)) return server_handler_fail(CLASS_GET, "GET", err);
    packet_header *h = header_of(&xp->s_pac);
    h->letter = 'o';
    h->len1 = fsize;
    h->len2 = 0;
    if (!send_packet_header(server_end_profile, xp->socket, cip, &xp->s_pac, err))
      return server_handler_fail(CLASS_GET, "GET", err);
    block_helper helper;
    block_helper_start(&helper, encipher_block, cip, two);
    block_helper_guard guard{&helper};
    packet_buffer *bufs[2] = {&xp->s_pac, &spare.pac};
    // While one block is enciphered the block after it is read, and the one
    // before it is sent. The 'o' header has gone: a block that cannot be read
    // ends the connection.
    std::uint32_t offset = 0;
    std::uint32_t n = fsize < BLOCK ? fsize : BLOCK;
    if (n != 0) {
      if (!read_block(fpass, bufs[0]->part1, n, 0)) {
        *err = E_FILE_READ;
        return server_handler_fail(CLASS_GET, "GET", err);
      }
      block_helper_submit(&helper, bufs[0]->part1, n);
    }
    for (int k = 0; n != 0; k ^= 1) {
      const std::uint32_t after = offset + n;
      const std::uint32_t next = fsize - after < BLOCK ? fsize - after : BLOCK;
      if (next != 0 && !read_block(fpass, bufs[k ^ 1]->part1, next, after)) {
        *err = E_FILE_READ;
        return server_handler_fail(CLASS_GET, "GET", err);
      }
      if (const error_code failed = block_helper_wait(&helper)) {
        *err = failed;
        return server_handler_fail(CLASS_GET, "GET", err);
      }
      if (next != 0) block_helper_submit(&helper, bufs[k ^ 1]->part1, next);
      if (!send_raw_blocks(server_end_profile, xp->socket, nullptr, bufs[k], n, err))
        return server_handler_fail(CLASS_GET, "GET", err);
      offset = after;
      n = next;
    }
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

struct put_job {
  crypto_record *cip;
  temp_file *temp;
};

// Deciphers a received block, chained to the block before, and writes it.
error_code decipher_and_write(void *ctx, std::uint8_t *data, std::uint32_t n) {
  auto *p = static_cast<put_job *>(ctx);
  if (!decipher_blocks(p->cip, data, padded(n))) return E_DECIPHER;
  if (!temp_file_write(p->temp, n, data)) return E_FILE_WRITE;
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

  // A file of more than one block is deciphered and written on a helper
  // thread while the next block arrives.
  const bool two = len2 > BLOCK;
  spare_block spare;
  if (two && !reserve_blocks(&xp->r_pac, &spare, two, err)) return put_fail(&temp, err);
  put_job job{cip, &temp};
  error_code failed = 0;
  {
    block_helper helper;
    block_helper_start(&helper, decipher_and_write, &job, two);
    block_helper_guard guard{&helper};
    packet_buffer *bufs[2] = {&xp->r_pac, &spare.pac};
    std::uint32_t remaining = len2;
    for (int k = 0; remaining > 0 && failed == 0; k ^= 1) {
      const std::uint32_t n = remaining < BLOCK ? remaining : BLOCK;
      if (!recv_raw_blocks(server_end_profile, xp->socket, nullptr, bufs[k], n, server_recv_timeout.load(), err)) {
        block_helper_stop(&helper);   // it may still be writing the temporary file
        return put_fail(&temp, err);
      }
      failed = block_helper_wait(&helper);
      if (failed == 0) block_helper_submit(&helper, bufs[k]->part1, n);
      remaining -= n;
    }
    if (failed == 0) failed = block_helper_stop(&helper);
  }
  if (failed == E_FILE_WRITE) {
    *err = E_FILE_WRITE;
    return put_refuse(xp, &temp, err);
  }
  if (failed != 0) {
    *err = failed;
    return put_fail(&temp, err);
  }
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
