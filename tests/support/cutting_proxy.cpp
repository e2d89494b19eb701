#include "support/cutting_proxy.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// How long the relay waits for its client, and for any byte to move, before
// it gives up: far beyond what a transfer over loopback needs.
constexpr int kIdleLimitMs = 30000;

// One direction of the relay: bytes read from `from` and not yet written to `to`.
struct lane {
  plat_socket from = PLAT_INVALID_SOCKET;
  plat_socket to = PLAT_INVALID_SOCKET;
  std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(256 * 1024);
  std::size_t head = 0, tail = 0;   // pending bytes are buf[head, tail)
  bool closed = false;              // `from` has ended
  std::uint64_t passed = 0;         // bytes written to `to`
  std::uint64_t limit = UINT64_MAX; // no more than this many ever pass
};

bool ready(plat_wait_result w) { return w == PLAT_WAIT_READY; }

// Moves what it can without blocking; true when anything moved or ended.
bool step(lane *l) {
  bool moved = false;
  if (!l->closed && l->head == l->tail && ready(plat_wait_readable(l->from, 0, 0))) {
    const long n = plat_recv(l->from, l->buf.data(), l->buf.size());
    if (n <= 0) {
      l->closed = true;
    } else {
      l->head = 0;
      // Bytes beyond the limit are read but never passed on.
      l->tail = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), l->limit - l->passed));
    }
    moved = true;
  }
  if (l->head < l->tail && ready(plat_wait_writable(l->to, 0, 0))) {
    const long n = plat_send(l->to, l->buf.data() + l->head, l->tail - l->head);
    if (n < 0) {
      l->closed = true;
      l->head = l->tail;
    } else {
      l->head += static_cast<std::size_t>(n);
      l->passed += static_cast<std::uint64_t>(n);
    }
    moved = true;
  }
  return moved;
}

void close_both(plat_socket a, plat_socket b, cut_kind how) {
  for (plat_socket s : {a, b}) {
    if (s == PLAT_INVALID_SOCKET) continue;
    if (how == cut_kind::reset) {
      plat_closesocket_reset(s);
    } else {
      plat_shutdown(s);
      plat_closesocket(s);
    }
  }
}

}  // namespace

cutting_proxy::~cutting_proxy() {
  stop_ = true;
  join();
  if (listener_ != PLAT_INVALID_SOCKET) plat_closesocket(listener_);
}

bool cutting_proxy::start(std::uint16_t device_port, cut_direction dir, std::uint64_t after, cut_kind how) {
  plat_net_startup();
  listener_ = plat_tcp_socket();
  if (listener_ == PLAT_INVALID_SOCKET || plat_bind_loopback(listener_, 0) != 1 || plat_listen(listener_, 1) != 1)
    return false;
  port_ = plat_local_port(listener_);
  if (port_ == 0) return false;
  device_port_ = device_port;
  dir_ = dir;
  after_ = after;
  how_ = how;
  runner_ = std::thread([this] { relay(); });
  return true;
}

void cutting_proxy::join() {
  if (runner_.joinable()) runner_.join();
}

void cutting_proxy::relay() {
  plat_socket client = PLAT_INVALID_SOCKET;
  for (int waited = 0; waited < kIdleLimitMs && !stop_; waited += 100) {
    if (ready(plat_wait_readable(listener_, 0, 100 * 1000))) {
      client = plat_accept(listener_);
      break;
    }
  }
  if (client == PLAT_INVALID_SOCKET) return;
  plat_socket device = plat_tcp_socket();
  if (device == PLAT_INVALID_SOCKET || plat_connect(device, "127.0.0.1", device_port_) != 1 ||
      plat_set_nonblocking(device) != 1 || plat_set_nonblocking(client) != 1) {
    close_both(client, device, cut_kind::clean);
    return;
  }

  lane lanes[2];   // [0] towards the device, [1] towards the client
  lanes[0].from = client;
  lanes[0].to = device;
  lanes[1].from = device;
  lanes[1].to = client;
  lane &cut_lane = lanes[dir_ == cut_direction::to_device ? 0 : 1];
  cut_lane.limit = after_;

  auto last_move = std::chrono::steady_clock::now();
  while (!stop_ && std::chrono::steady_clock::now() - last_move < std::chrono::milliseconds(kIdleLimitMs)) {
    // A cut at 0 comes before any byte.
    if (cut_lane.passed == after_) {
      cut_made_ = true;
      break;
    }
    // A side that has ended, once its last bytes are through, ends the other.
    if ((lanes[0].closed && lanes[0].head == lanes[0].tail) || (lanes[1].closed && lanes[1].head == lanes[1].tail))
      break;
    const bool moved0 = step(&lanes[0]);
    if (cut_lane.passed == after_) continue;
    const bool moved1 = step(&lanes[1]);
    if (moved0 || moved1)
      last_move = std::chrono::steady_clock::now();
    else
      plat_sleep_ms(1);
  }
  passed_[0] = lanes[0].passed;
  passed_[1] = lanes[1].passed;
  close_both(client, device, cut_made_ ? how_ : cut_kind::clean);
}
