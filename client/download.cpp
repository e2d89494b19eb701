#include "client/download.h"

#include <algorithm>
#include <cstring>

#include "client/request.h"
#include "common/files.h"

namespace {

constexpr char TEMP_SUFFIX[] = ".kvt~";

}  // namespace

int client_get_file(connection_context *xp, const char *remote, error_code *err) {
  char dir[256];
  char fpass[256];
  char temp[256 + sizeof TEMP_SUFFIX];
  bool temp_made = false;
  std::strcpy(dir, client_settings.local_dir);
  std::size_t dir_len = std::strlen(dir);
  std::size_t rlen = std::strlen(remote);

  auto fail = [&] {
    if (temp_made && !path_is_directory(temp)) path_remove(temp);
    *err |= CLASS_GET;
    return 0;
  };

  if (dir_len + rlen >= 256) {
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
  if (!recv_packet_header(client_end_profile, xp->socket, &xp->cip, &xp->r_pac, client_recv_timeout, err)) return fail();
  if (header_of(&xp->r_pac)->letter == 'n') {
    recv_packet_body(client_end_profile, xp->socket, &xp->cip, &xp->r_pac, client_recv_timeout, REPLY_CAP, err);
    return fail();
  }
  std::uint32_t remaining = header_of(&xp->r_pac)->len1;

  std::memcpy(fpass, dir, dir_len);
  std::memcpy(fpass + dir_len, remote, rlen + 1);
  client_log("GET PATH %s", fpass);
  std::memcpy(temp, fpass, dir_len + rlen);
  std::memcpy(temp + dir_len + rlen, TEMP_SUFFIX, sizeof TEMP_SUFFIX);
  if (!make_parent_dirs(fpass) || path_is_directory(fpass) || path_is_directory(temp)) {
    *err = E_FILE_WRITE;
    return fail();
  }
  temp_made = true;
  if (!file_save(temp, 0, nullptr)) {
    *err = E_FILE_WRITE;
    return fail();
  }
  while (remaining > 0) {
    std::uint32_t n = std::min(remaining, FILE_BLOCK);
    if (!recv_raw_blocks(client_end_profile, xp->socket, &xp->cip, &xp->r_pac, n, client_recv_timeout, err)) return fail();
    if (!file_append(temp, n, xp->r_pac.part1)) {
      *err = E_FILE_WRITE;
      return fail();
    }
    remaining -= n;
  }
  if (!file_append(temp, 0, nullptr) || !path_rename(fpass, temp)) {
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
  char fname[256];
  std::strcpy(fname, remote);
  return client_run_request("client_get",
                            [&fname](connection_context *xp, error_code *err) { return client_get_file(xp, fname, err); });
}
