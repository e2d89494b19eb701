#include "server/items.h"

#include <cstring>
#include <string_view>

#include "common/le.h"
#include "common/trace.h"
#include "common/transport.h"
#include "server/handlers.h"
#include "server/process_check.h"
#include "server/ssl_bridge.h"
#include "server/state.h"
#include "server/version_inventory.h"

namespace {

using item_handler = int (*)(connection_context *, error_code *);
struct item_row {
  const char *name;
  item_handler handler;
};

// 'R' reads the same items before the model step and after it.
constexpr item_row read_items[] = {
    {"MODELCODE", server_read_modelcode}, {"VERSION2", server_read_version}, {nullptr, nullptr}};
constexpr item_row write_items[] = {
    {"CNG", server_write_cng}, {"TIMEOUT", server_write_timeout}, {"SSL", server_write_ssl}, {nullptr, nullptr}};

constexpr const char *model_codes[] = {"KVT90-A", "KVT4-A", "KVT90-A2", "KVT4-A2"};

// Item names are compared byte for byte over the whole of part 1.
const item_row *find_item(const item_row *table, packet_buffer *r) {
  const packet_header *h = header_of(r);
  for (const item_row *row = table; row->name != nullptr; ++row) {
    std::string_view name = row->name;
    if (name.size() == h->len1 && std::memcmp(r->part1, name.data(), name.size()) == 0) return row;
  }
  return nullptr;
}

}  // namespace

int server_cmd_read(connection_context *xp, error_code *err) {
  packet_buffer *r = &xp->r_pac;
  if (recv_packet_body(server_end_profile, xp->socket, &xp->cip, r, server_recv_timeout, SERVER_REQUEST_CAP, err)) {
    if (const item_row *row = find_item(read_items, r)) {
      server_log("SERVER_RECV R %s", row->name);
      return row->handler(xp, err);
    }
    if (server_refuse(xp, CLASS_READ, E_UNKNOWN_ITEM, err)) return HANDLER_SERVED;
  }
  return server_handler_fail(remote_code(CLASS_READ), "READ", err);
}

int server_cmd_write(connection_context *xp, error_code *err) {
  packet_buffer *r = &xp->r_pac;
  if (recv_packet_body(server_end_profile, xp->socket, &xp->cip, r, server_recv_timeout, SERVER_REQUEST_CAP, err)) {
    if (const item_row *row = find_item(write_items, r)) {
      server_log("SERVER_RECV W %s", row->name);
      return row->handler(xp, err);
    }
    if (server_refuse(xp, CLASS_WRITE, E_UNKNOWN_ITEM, err)) return HANDLER_SERVED;
  }
  return server_handler_fail(class_code(CLASS_WRITE), "WRITE", err);
}

int server_read_modelcode(connection_context *xp, error_code *err) {
  std::uint32_t code = 1;
  if (xp->model != nullptr) {
    code = 0;
    for (std::uint32_t i = 0; i < std::size(model_codes); ++i) {
      if (std::strcmp(xp->model, model_codes[i]) == 0) {
        code = i + 2;
        break;
      }
    }
  }
  if (packet_buffer_reserve(&xp->s_pac, 16, 0, err)) {
    header_of(&xp->s_pac)->len1 = 4;
    header_of(&xp->s_pac)->len2 = 0;
    std::memset(xp->s_pac.part1, 0, 16);
    store_le32(xp->s_pac.part1, code);
    if (send_ok_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, err)) return HANDLER_SERVED;
  }
  return server_handler_fail(remote_code(CLASS_READ), "MODELCODE", err);
}

int server_set_send_timeout(std::uint32_t ms) {
  if (ms == 0) return 0;
  server_send_timeout = static_cast<std::int32_t>(ms);
  return 1;
}

int server_set_recv_timeout(std::uint32_t ms) {
  if (ms == 0) return 0;
  server_recv_timeout = static_cast<std::int32_t>(ms);
  return 1;
}

int server_write_timeout(connection_context *xp, error_code *err) {
  packet_buffer *r = &xp->r_pac;
  int sent;
  std::uint32_t send_ms = 0, recv_ms = 0;
  if (header_of(r)->len2 == 8) {
    send_ms = load_le32(r->part2);
    recv_ms = load_le32(r->part2 + 4);
  }
  if (send_ms != 0 && recv_ms != 0) {
    server_set_send_timeout(send_ms);
    server_set_recv_timeout(recv_ms);
    sent = server_send_empty_ok(xp, &xp->cip, err);  // already under the new send time-out
  } else {
    // A wrong length and a zero half are both a value that cannot be used.
    sent = server_refuse(xp, CLASS_TIMEOUT, E_TIMEOUT_VALUE, err);
  }
  if (sent) return HANDLER_SERVED;
  return server_handler_fail(remote_code(CLASS_TIMEOUT), "TOUT", err);
}

int server_write_cng(connection_context *xp, error_code *err) {
  if (server_check_process(nullptr)) {
    if (server_send_empty_ok(xp, &xp->cip, err)) {
      server_state.cng_count.fetch_add(1);  // after the reply has gone out; wraps at 256
      return HANDLER_SERVED;
    }
  } else if (server_refuse(xp, CLASS_CNG, E_NOT_RUNNING, err)) {
    return HANDLER_SERVED;
  }
  // The word stays as the transport left it.
  return server_handler_fail(0, "CNG", err);
}
