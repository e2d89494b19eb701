#include "client/requests.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "client/session.h"
#include "client/settings.h"
#include "common/le.h"

namespace {

// A version text is at most this long when it is asked as VERSION.
constexpr std::uint32_t VERSION_MAX = 256;

struct request_parts {
  char letter;
  const void *part1;
  std::uint32_t len1;
  const void *part2;
  std::uint32_t len2;
};

// Builds and sends the request; 0 with the code in err (4 alone for no memory).
int send_request(connection_context *xp, const request_parts &rq, error_code cls, error_code *err) {
  packet_buffer *pac = &xp->s_pac;
  if (!packet_buffer_reserve(pac, padded(rq.len1), padded(rq.len2), err)) return 0;
  packet_header *h = header_of(pac);
  h->letter = static_cast<std::uint8_t>(rq.letter);
  h->len1 = rq.len1;
  h->len2 = rq.len2;
  if (rq.len1 != 0) std::memcpy(pac->part1, rq.part1, rq.len1);
  if (rq.len2 != 0) std::memcpy(pac->part2, rq.part2, rq.len2);
  if (!send_packet(client_end_profile, xp->socket, &xp->cip, pac, err)) {
    *err |= cls;
    return 0;
  }
  return 1;
}

// The reply header, then its body; an 'n' fails with the server's code.
int recv_reply(connection_context *xp, std::uint64_t cap, std::uint32_t max_len1, error_code cls, error_code *err) {
  crypto_record *cip = &xp->cip;
  packet_buffer *pac = &xp->r_pac;
  if (!recv_packet_header(client_end_profile, xp->socket, cip, pac, client_recv_timeout, err)) {
    *err |= cls;
    return 0;
  }
  if (header_of(pac)->len1 > max_len1) {
    *err = E_PART_LENGTH | cls;
    return 0;
  }
  if (!recv_packet_body(client_end_profile, xp->socket, cip, pac, client_recv_timeout, cap, err)) {
    *err |= cls;
    return 0;
  }
  return 1;
}

int exchange(connection_context *xp, const request_parts &rq, error_code cls, error_code *err) {
  if (!send_request(xp, rq, cls, err)) return 0;
  return recv_reply(xp, REPLY_CAP, UINT32_MAX, cls, err);
}

request_parts item(char letter, std::string_view name) {
  return {letter, name.data(), static_cast<std::uint32_t>(name.size()), nullptr, 0};
}

// Replaces the version text with the reply's part 1.
int take_version_text(connection_context *xp, error_code *err) {
  std::uint32_t n = header_of(&xp->r_pac)->len1;
  auto *text = static_cast<char *>(std::realloc(client_settings.version_text, std::size_t{n} + 1));
  if (text == nullptr) {
    std::free(client_settings.version_text);
    client_settings.version_text = nullptr;
    *err = E_NO_MEMORY;
    return 0;
  }
  if (n != 0) std::memcpy(text, xp->r_pac.part1, n);
  text[n] = '\0';
  client_settings.version_text = text;
  return 1;
}

int version_request(connection_context *xp, std::string_view name, std::uint32_t max_len1, error_code *err) {
  if (!send_request(xp, item('R', name), CLASS_VERSION, err)) return 0;
  if (!recv_reply(xp, VERSION_REPLY_CAP, max_len1, CLASS_VERSION, err)) return 0;
  return take_version_text(xp, err);
}

}  // namespace

int client_req_cng(connection_context *xp, error_code *err) { return exchange(xp, item('W', "CNG"), CLASS_CNG, err); }

int client_req_timeout(connection_context *xp, std::uint32_t first, std::uint32_t second, error_code *err) {
  std::uint8_t value[8];
  store_le32(value, first);
  store_le32(value + 4, second);
  request_parts rq = item('W', "TIMEOUT");
  rq.part2 = value;
  rq.len2 = sizeof value;
  return exchange(xp, rq, CLASS_TIMEOUT, err);
}

int client_req_write(connection_context *xp, error_code *err, const char *name) {
  if (name == nullptr) {
    *err |= CLASS_WRITE;
    return 0;
  }
  return exchange(xp, item('W', name), CLASS_WRITE, err);
}

int client_req_modelcode(connection_context *xp, std::uint32_t *code, error_code *err) {
  if (!exchange(xp, item('R', "MODELCODE"), CLASS_READ, err)) return 0;
  if (header_of(&xp->r_pac)->len1 != 4) {
    *err = E_PART_LENGTH | CLASS_READ;
    return 0;
  }
  if (code != nullptr) *code = load_le32(xp->r_pac.part1);
  return 1;
}

int client_req_version(connection_context *xp, error_code *err) { return version_request(xp, "VERSION", VERSION_MAX, err); }

int client_req_version2(connection_context *xp, error_code *err) {
  return version_request(xp, "VERSION2", UINT32_MAX, err);
}

int client_req_user(connection_context *xp, const std::uint8_t login[32], const std::uint8_t password[32],
                    error_code *err) {
  return exchange(xp, {'U', login, 32, password, 32}, CLASS_USER, err);
}

int client_req_delete(connection_context *xp, const char *target, error_code *err) {
  std::size_t n = target == nullptr ? 0 : std::strlen(target);
  if (std::strlen(client_settings.local_dir) + n >= 256) {
    *err = E_BAD_TEXT | CLASS_DELETE;
    return 0;
  }
  char letter = (n == 0 || target[n - 1] == '\\') ? 'D' : 'F';
  return exchange(xp, {letter, target, static_cast<std::uint32_t>(n), nullptr, 0}, CLASS_DELETE, err);
}
