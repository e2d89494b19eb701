// Sockets over Winsock 2. Waits use select, which on Windows takes a count of
// sockets, not a highest descriptor, so a socket's number sets no limit.
#include "platform/platform.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

namespace {

SOCKET raw(plat_socket s) { return static_cast<SOCKET>(s); }

void set_nodelay(SOCKET s) {
  BOOL one = TRUE;
  // Without it a header and its data in two sends wait for a delayed ack.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

int bind_to(plat_socket s, std::uint32_t host_order_addr, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host_order_addr);
  return bind(raw(s), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ? 1 : 0;
}

// Four decimal numbers of at most 255 joined by dots, no leading zeros,
// nothing else: the same text the POSIX side's inet_pton takes.
bool parse_ipv4(const char *text, std::uint32_t *host_order) {
  std::uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *text++ != '.') return false;
    if (*text < '0' || *text > '9') return false;
    unsigned n = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
      if (digits == 1 && n == 0) return false;   // leading zero
      n = n * 10 + static_cast<unsigned>(*text - '0');
      if (n > 255) return false;
    }
    value = (value << 8) | n;
  }
  if (*text != '\0') return false;
  *host_order = value;
  return true;
}

plat_wait_result wait_for(plat_socket s, bool for_write, long sec, long usec) {
  if (s == PLAT_INVALID_SOCKET) return PLAT_WAIT_ERROR;
  if (sec < 0) sec = 0;
  if (usec < 0) usec = 0;
  sec += usec / 1000000;
  usec %= 1000000;
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(raw(s), &ready);
  FD_SET(raw(s), &failed);
  timeval tv{};
  tv.tv_sec = sec;
  tv.tv_usec = usec;
  // A failed connect shows in the exception set only; count it as ready so
  // that the next call reports the error, as poll's POLLERR does.
  int r = for_write ? select(0, nullptr, &ready, &failed, &tv) : select(0, &ready, nullptr, &failed, &tv);
  if (r == SOCKET_ERROR) return PLAT_WAIT_ERROR;
  return r > 0 ? PLAT_WAIT_READY : PLAT_WAIT_TIMEOUT;
}

int clamp(std::size_t count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }

}  // namespace

int plat_net_startup() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
}

void plat_net_cleanup() { WSACleanup(); }

plat_socket plat_tcp_socket() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  return s == INVALID_SOCKET ? PLAT_INVALID_SOCKET : static_cast<plat_socket>(s);
}

// Windows lets a server bind a port in TIME_WAIT without SO_REUSEADDR (which
// there would let another socket take a port in use).
int plat_bind_any(plat_socket s, std::uint16_t port) { return bind_to(s, INADDR_ANY, port); }

int plat_bind_loopback(plat_socket s, std::uint16_t port) { return bind_to(s, INADDR_LOOPBACK, port); }

std::uint16_t plat_local_port(plat_socket s) {
  sockaddr_in addr{};
  int len = sizeof addr;
  if (getsockname(raw(s), reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET) return 0;
  return ntohs(addr.sin_port);
}

int plat_listen(plat_socket s, int backlog) { return listen(raw(s), backlog) == 0 ? 1 : 0; }

plat_socket plat_accept(plat_socket listener) {
  SOCKET s = accept(raw(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return PLAT_INVALID_SOCKET;
  set_nodelay(s);
  return static_cast<plat_socket>(s);
}

int plat_connect(plat_socket s, const char *address, std::uint16_t port) {
  std::uint32_t host_order = 0;
  if (address == nullptr || !parse_ipv4(address, &host_order)) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host_order);
  if (connect(raw(s), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) return 0;
  set_nodelay(raw(s));
  return 1;
}

int plat_set_nonblocking(plat_socket s) {
  u_long one = 1;
  return ioctlsocket(raw(s), FIONBIO, &one) == 0 ? 1 : 0;
}

plat_wait_result plat_wait_readable(plat_socket s, long sec, long usec) { return wait_for(s, false, sec, usec); }
plat_wait_result plat_wait_writable(plat_socket s, long sec, long usec) { return wait_for(s, true, sec, usec); }

namespace {
long moved_error() { return WSAGetLastError() == WSAEWOULDBLOCK ? PLAT_WOULD_BLOCK : -1; }
}  // namespace

long plat_recv(plat_socket s, void *dst, std::size_t count) {
  int r = recv(raw(s), static_cast<char *>(dst), clamp(count), 0);
  return r == SOCKET_ERROR ? moved_error() : r;
}

long plat_recv_peek(plat_socket s, void *dst, std::size_t count) {
  int r = recv(raw(s), static_cast<char *>(dst), clamp(count), MSG_PEEK);
  return r == SOCKET_ERROR ? moved_error() : r;
}

// Winsock raises no signal on a closed peer; the send just fails.
long plat_send(plat_socket s, const void *src, std::size_t count) {
  int r = send(raw(s), static_cast<const char *>(src), clamp(count), 0);
  return r == SOCKET_ERROR ? moved_error() : r;
}

int plat_shutdown(plat_socket s) { return shutdown(raw(s), SD_BOTH) == 0 ? 0 : -1; }

void plat_closesocket(plat_socket s) {
  if (s != PLAT_INVALID_SOCKET) closesocket(raw(s));
}

void plat_closesocket_reset(plat_socket s) {
  if (s == PLAT_INVALID_SOCKET) return;
  linger off{1, 0};
  setsockopt(raw(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&off), sizeof off);
  closesocket(raw(s));
}
