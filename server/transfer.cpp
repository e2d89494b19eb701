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
  if (!recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err))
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
    if (!send_packet_header(server_end_profile, xp->socket, cip, &xp->s_pac, err))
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
      if (!send_raw_blocks(server_end_profile, xp->socket, cip, &xp->s_pac, n, err))
        return server_handler_fail(CLASS_GET, "GET", err);
      remaining -= n;
      offset += n;
    }
    return HANDLER_SERVED;
  }
  if (!send_ng_reply(server_end_profile, xp->socket, cip, &xp->s_pac, CLASS_GET, err)) return server_handler_fail(CLASS_GET, "GET", err);
  return HANDLER_SERVED;
}

// The file is received into a temporary twin and renamed over the target
// only when complete, so a failed upload leaves the old file as it was.
namespace {

struct upload {
  char fpass[256] = {};
  char temp[260] = {};
  bool temp_made = false;

  void drop_temp() {
    if (temp_made) path_remove(temp);
    temp_made = false;
  }
};

int put_refuse(connection_context *xp, upload *up, error_code *err) {
  up->drop_temp();
  if (!send_ng_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, CLASS_PUT, err)) return server_handler_fail(CLASS_PUT, "PUT", err);
  return HANDLER_SERVED;
}

int put_fail(upload *up, error_code *err) {
  up->drop_temp();
  return server_handler_fail(CLASS_PUT, "PUT", err);
}

}  // namespace

int server_cmd_put(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  const std::uint32_t len1 = header_of(&xp->r_pac)->len1;
  const std::uint32_t len2 = header_of(&xp->r_pac)->len2;
  upload up;

  if (padded(len1) > SERVER_REQUEST_CAP) {
    *err = E_SERVER_RECV;
    return put_fail(&up, err);
  }
  if (!recv_raw_blocks(server_end_profile, xp->socket, cip, &xp->r_pac, len1, server_recv_timeout.load(), err))
    return put_fail(&up, err);
  if (!server_build_path(server_root().text, xp->r_pac.part1, len1, up.fpass)) {
    *err = E_BAD_TEXT;
    return put_refuse(xp, &up, err);
  }
  server_temp_path(up.fpass, up.temp);
  // A directory at the target stays; the upload is refused before its data.
  if (path_is_directory(up.fpass) || !make_parent_dirs(up.fpass)) {
    *err = E_FILE_WRITE;
    return put_refuse(xp, &up, err);
  }
  if (!file_save(up.temp, 0, nullptr)) {
    *err = E_FILE_WRITE;
    return put_refuse(xp, &up, err);
  }
  up.temp_made = true;

  std::uint32_t remaining = len2;
  while (remaining > 0) {
    const std::uint32_t n = remaining < BLOCK ? remaining : BLOCK;
    if (!recv_raw_blocks(server_end_profile, xp->socket, cip, &xp->r_pac, n, server_recv_timeout.load(), err))
      return put_fail(&up, err);
    if (!file_append(up.temp, n, xp->r_pac.part1)) {
      *err = E_FILE_WRITE;
      return put_refuse(xp, &up, err);
    }
    remaining -= n;
  }
  if (!file_append(up.temp, 0, nullptr)) {
    *err = E_FILE_WRITE;
    return put_fail(&up, err);
  }
  if (!path_rename(up.fpass, up.temp)) {
    *err = E_FILE_WRITE;
    return put_refuse(xp, &up, err);
  }
  up.temp_made = false;
  // The file is complete and in place; an 'o' that cannot be sent ends the
  // connection but keeps what arrived whole.
  if (!server_send_empty_ok(xp, cip, err)) return server_handler_fail(CLASS_PUT, "PUT", err);
  return HANDLER_SERVED;
}
