// Sockets over BSD sockets. Waits use poll, so descriptors above FD_SETSIZE
// work; sends carry MSG_NOSIGNAL so that a closed peer never raises SIGPIPE.
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"

namespace {

int fd_of(plat_socket s) { return static_cast<int>(s); }

void set_nodelay(int fd) {
  int one = 1;
  // Without it a header and its data in two sends wait for a delayed ack.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int bind_to(plat_socket s, std::uint32_t host_order_addr, std::uint16_t port) {
  int fd = fd_of(s);
  int one = 1;
  // As on Windows, a restarted server may bind a port still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(host_order_addr);
  return bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ? 1 : 0;
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000LL + ts.tv_nsec / 1000000L;
}

plat_wait_result wait_for(plat_socket s, short events, long sec, long usec) {
  if (s < 0) return PLAT_WAIT_ERROR;
  if (sec < 0) sec = 0;
  if (usec < 0) usec = 0;
  // Whole milliseconds, rounded up so that a short wait never becomes none.
  long long total = static_cast<long long>(sec) * 1000LL + (usec + 999) / 1000;
  const long long deadline = now_ms() + total;
  for (;;) {
    pollfd p{};
    p.fd = fd_of(s);
    p.events = events;
    const int ms = total > INT_MAX ? INT_MAX : static_cast<int>(total);
    const int r = poll(&p, 1, ms);
    if (r > 0) {
      if (p.revents & POLLNVAL) return PLAT_WAIT_ERROR;
      // An error or hang-up is "ready": the next recv or send reports it.
      return PLAT_WAIT_READY;
    }
    if (r < 0 && errno != EINTR) return PLAT_WAIT_ERROR;
    // A signal, or a wait longer than one poll can take: go on to the deadline.
    total = deadline - now_ms();
    if (total <= 0) return PLAT_WAIT_TIMEOUT;
  }
}

}  // namespace

int plat_net_startup() { return 1; }
void plat_net_cleanup() {}

plat_socket plat_tcp_socket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? PLAT_INVALID_SOCKET : fd;
}

int plat_bind_any(plat_socket s, std::uint16_t port) { return bind_to(s, INADDR_ANY, port); }

int plat_bind_loopback(plat_socket s, std::uint16_t port) { return bind_to(s, INADDR_LOOPBACK, port); }

std::uint16_t plat_local_port(plat_socket s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_of(s), reinterpret_cast<sockaddr *>(&addr), &len) != 0 || addr.sin_family != AF_INET) return 0;
  return ntohs(addr.sin_port);
}

int plat_listen(plat_socket s, int backlog) { return listen(fd_of(s), backlog) == 0 ? 1 : 0; }

plat_socket plat_accept(plat_socket listener) {
  int fd;
  do {
    fd = accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return PLAT_INVALID_SOCKET;
  set_nodelay(fd);
  return fd;
}

int plat_connect(plat_socket s, const char *address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton takes exactly four decimal numbers of at most 255: no host
  // names, no shorthand forms.
  if (address == nullptr || inet_pton(AF_INET, address, &addr.sin_addr) != 1) return 0;
  int fd = fd_of(s);
  if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
    if (errno != EINTR) return 0;
    // An interrupted connect goes on in the background; wait for its end.
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
      if (errno != EINTR) return 0;
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) return 0;
  }
  set_nodelay(fd);
  return 1;
}

int plat_set_nonblocking(plat_socket s) {
  int fd = fd_of(s);
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return 0;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 1 : 0;
}

plat_wait_result plat_wait_readable(plat_socket s, long sec, long usec) { return wait_for(s, POLLIN, sec, usec); }
plat_wait_result plat_wait_writable(plat_socket s, long sec, long usec) { return wait_for(s, POLLOUT, sec, usec); }

namespace {
long moved_error() { return errno == EAGAIN || errno == EWOULDBLOCK ? PLAT_WOULD_BLOCK : -1; }

long recv_with(plat_socket s, void *dst, std::size_t count, int flags) {
  if (count > static_cast<std::size_t>(INT_MAX)) count = INT_MAX;
  ssize_t r;
  do {
    r = recv(fd_of(s), dst, count, flags);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? moved_error() : static_cast<long>(r);
}
}  // namespace

long plat_recv(plat_socket s, void *dst, std::size_t count) { return recv_with(s, dst, count, 0); }
long plat_recv_peek(plat_socket s, void *dst, std::size_t count) { return recv_with(s, dst, count, MSG_PEEK); }

long plat_send(plat_socket s, const void *src, std::size_t count) {
  if (count > static_cast<std::size_t>(INT_MAX)) count = INT_MAX;
  ssize_t r;
  do {
    r = send(fd_of(s), src, count, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? moved_error() : static_cast<long>(r);
}

int plat_shutdown(plat_socket s) { return shutdown(fd_of(s), SHUT_RDWR) == 0 ? 0 : -1; }

void plat_closesocket(plat_socket s) {
  if (s < 0) return;
  // Only a socket is closed: a zeroed context holds 0, which is stdin here.
  struct stat st{};
  if (fstat(fd_of(s), &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  close(fd_of(s));
}

void plat_closesocket_reset(plat_socket s) {
  if (s < 0) return;
  linger off{1, 0};
  setsockopt(fd_of(s), SOL_SOCKET, SO_LINGER, &off, sizeof off);
  plat_closesocket(s);
}
