#include "client/download.h"

#include <algorithm>
#include <cstring>

#include "client/end_profile.h"
#include "client/request.h"
#include "common/files.h"
#include "common/text.h"

std::atomic<bool> client_download_running{false};

int client_get_file(connection_context *xp, const char *remote, error_code *err) {
  char dir[256];
  char fpass[256];
  temp_file temp;
  std::strcpy(dir, client_settings.local_dir);
  std::size_t rlen = std::strlen(remote);

  auto fail = [&] {
    temp_file_discard(&temp);
    // An abort is told alone, as the opening tells it.
    if (client_abort_requested())
      *err = E_ABORTED;
    else
      *err |= CLASS_GET;
    return 0;
  };

  if (!text_join(fpass, sizeof fpass, {dir, remote})) {
    *err = E_BAD_TEXT;
    return fail();
  }
  packet_header *h = header_of(&xp->s_pac);
  h->letter = 'G';
  h->len1 = static_cast<std::uint32_t>(rlen);
  h->len2 = 0;
  if (!packet_buffer_reserve(&xp->s_pac, padded(rlen), 0, err)) return 0;
  if (rlen != 0) std::memcpy(xp->s_pac.part1, remote, rlen);
  if (!send_packet(client_end_profile, xp->socket, &xp->cip, &xp->s_pac, err)) return fail();
  if (!recv_packet_header(client_download_profile, xp->socket, &xp->cip, &xp->r_pac, client_recv_timeout, err)) return fail();
  if (header_of(&xp->r_pac)->letter == 'n') {
    recv_packet_body(client_download_profile, xp->socket, &xp->cip, &xp->r_pac, client_recv_timeout, REPLY_CAP, err);
    return fail();
  }
  std::uint32_t remaining = header_of(&xp->r_pac)->len1;

  client_log("GET PATH %s", fpass);
  if (!make_parent_dirs(fpass) || path_is_directory(fpass) || !temp_file_create(&temp, fpass)) {
    *err = E_FILE_WRITE;
    return fail();
  }
  while (remaining > 0) {
    std::uint32_t n = std::min(remaining, FILE_BLOCK);
    if (!recv_raw_blocks(client_download_profile, xp->socket, &xp->cip, &xp->r_pac, n, client_recv_timeout, err)) return fail();
    if (!temp_file_write(&temp, n, xp->r_pac.part1)) {
      *err = E_FILE_WRITE;
      return fail();
    }
    remaining -= n;
  }
  if (!temp_file_commit(&temp, fpass)) {
    *err = E_FILE_WRITE;
    return fail();
  }
  return 1;
}

int client_get_impl(const char *remote) {
  if (client_needs_init()) return 0;
  if (remote == nullptr) {
    client_settings.last_error = E_NULL_POINTER;
    return 0;
  }
  if (std::strlen(remote) > 255) {
    client_settings.last_error = E_BAD_TEXT;
    return 0;
  }
  // The local path would leave the local folder: refused before connecting.
  if (path_has_dot_dot(remote, std::strlen(remote))) {
    client_settings.last_error = CLASS_GET | E_BAD_TEXT;
    return 0;
  }
  char fname[256];
  std::strcpy(fname, remote);
  client_download_running = true;
  const int ok = client_run_request(
      "client_get", [&fname](connection_context *xp, error_code *err) { return client_get_file(xp, fname, err); });
  client_download_running = false;
  return ok;
}
