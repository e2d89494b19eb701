// 'G' and 'P': files in 8 MiB blocks that continue the chain of one header.
#include <cstring>

#include "common/files.h"
#include "server/handlers.h"
#include "server/paths.h"
#include "server/state.h"

namespace {

constexpr std::uint32_t BLOCK = 8 * 1024 * 1024;

}  // namespace

int server_cmd_get(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (!recv_packet_body(END_SERVER, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
    return server_handler_fail(CLASS_GET, "GET", err);

  char fpass[256];
  std::uint32_t fsize = 0;
  if (!server_build_path(server_root().text, xp->r_pac.part1, header_of(&xp->r_pac)->len1, fpass)) {
    *err = E_BAD_TEXT;
  } else if (!file_get_size(fpass, &fsize)) {
    *err = E_FILE_READ;
  } else {
    if (!packet_buffer_reserve(&xp->s_pac, BLOCK, 0, err)) return server_handler_fail(CLASS_GET, "GET", err);
    packet_header *h = header_of(&xp->s_pac);
    h->letter = 'o';
    h->len1 = fsize;
    h->len2 = 0;
    if (!send_packet_header(END_SERVER, xp->socket, cip, &xp->s_pac, err))
      return server_handler_fail(CLASS_GET, "GET", err);
    std::uint32_t remaining = fsize;
    std::uint32_t offset = 0;
    while (remaining != 0) {
      const std::uint32_t n = remaining < BLOCK ? remaining : BLOCK;
      std::memset(xp->s_pac.part1 + n, 0, padded(n) - n);
      // The 'o' header has gone: a block that cannot be read ends the connection.
      if (!file_read_at(fpass, n, xp->s_pac.part1, offset)) {
        *err = E_FILE_READ;
        return server_handler_fail(CLASS_GET, "GET", err);
      }
      if (!send_raw_blocks(END_SERVER, xp->socket, cip, &xp->s_pac, n, err))
        return server_handler_fail(CLASS_GET, "GET", err);
      remaining -= n;
      offset += n;
    }
    return HANDLER_SERVED;
  }
  if (!send_ng_reply(xp->socket, cip, &xp->s_pac, CLASS_GET, err)) return server_handler_fail(CLASS_GET, "GET", err);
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
  if (!send_ng_reply(xp->socket, &xp->cip, &xp->s_pac, CLASS_PUT, err)) return server_handler_fail(CLASS_PUT, "PUT", err);
  return HANDLER_SERVED;
}

int put_fail(temp_file *temp, error_code *err) {
  temp_file_discard(temp);
  return server_handler_fail(CLASS_PUT, "PUT", err);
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
  if (!recv_raw_blocks(END_SERVER, xp->socket, cip, &xp->r_pac, len1, server_recv_timeout.load(), err))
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

  std::uint32_t remaining = len2;
  while (remaining > 0) {
    const std::uint32_t n = remaining < BLOCK ? remaining : BLOCK;
    if (!recv_raw_blocks(END_SERVER, xp->socket, cip, &xp->r_pac, n, server_recv_timeout.load(), err))
      return put_fail(&temp, err);
    if (!temp_file_write(&temp, n, xp->r_pac.part1)) {
      *err = E_FILE_WRITE;
      return put_refuse(xp, &temp, err);
    }
    remaining -= n;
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
