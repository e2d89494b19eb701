/*
 * Gives client tests something to talk to: the real server on a thread of its own, or a scripted
 * peer that accepts one connection and hands it to a callback. Both keep their thread in runner
 * and end it through join_within, which bounds the wait. Progress values from the client's
 * callback go to one process-wide log, guarded by its mutex. The stalling device is built on the
 * scripted peer and answers a download with less data than it announces.
 */
#include "support/client_fixture.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "KVT_xfer.h"
#include "cipher/cbc.h"
#include "cipher/derive.h"
#include "platform/platform.h"
#include "support/fake_device.h"
#include "support/loopback.h"
#include "support/time_limit.h"

// ---- the real server -------------------------------------------------------------

namespace {

// true while some other socket listens on the port.
bool port_taken(std::uint16_t port) {
  plat_socket s = plat_tcp_socket();
  if (s == PLAT_INVALID_SOCKET) return false;
  // A failed bind is read as taken. The probe socket is closed at once, so the port is held only
  // briefly.
  bool taken = plat_bind_loopback(s, port) != 1;
  plat_closesocket(s);
  return taken;
}

}  // namespace

bool test_server::start(const fs::path &root, const char *login, const char *password, const char *model) {
  if (server_current(root.string().c_str()) != 1) return false;
  if (server_account(login, password) != 1) return false;
  server_model(model);
  for (int attempt = 0; attempt < 20; ++attempt) {
    port = loopback_free_port();
    if (port == 0) continue;
    // Shared with the thread, which copies p and done and so does not touch this object.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::uint16_t p = port;
    runner = std::thread([p, done] {
      server_start(p);
      *done = true;
    });
    // Listening shows as a port that cannot be bound any more; a run that
    // ended at once lost the port to someone else.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!*done && !port_taken(port) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Both conditions are needed: a taken port may belong to another process, in which case the
    // server's run ends and done is set. The next attempt then picks a new port.
    if (!*done && port_taken(port)) return true;
    // The run may still be going after the 30 seconds, and join would then block, so it is told to
    // end first.
    server_end();
    runner.join();
  }
  return false;
}

void test_server::stop() {
  // Makes a second stop(), or one without a successful start, do nothing.
  if (!runner.joinable()) return;
  server_end();
  // A connection still served holds the run until its receive time-out.
  join_within(runner, 30, "end of the server's run after server_end");
}

int init_client(std::uint16_t port, const fs::path &local, const char *model, const char *password) {
  const char *pw = password != nullptr ? password : test_password();
  std::string dir = local.string();
  // Without a model the older entry point is used; with one, the call below passes it on.
  if (model == nullptr) return client_init("127.0.0.1", port, test_login(), pw, dir.c_str());
  return client_init_v1_1("127.0.0.1", port, test_login(), pw, dir.c_str(), model);
}

error_code client_error() {
  std::uint32_t code = 0;
  client_errmsg(&code);
  return code;
}

// ---- the fake server -----------------------------------------------------------------

namespace {

constexpr std::int32_t fake_wait = 30000;

bool handshake(connection_context *xp) {
  std::uint8_t challenge[16];
  // The same challenge in every run, cut to 8 bits: i = 1 gives 56, and i = 6 gives 301, stored as
  // 45.
  for (int i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(0x31 * i + 7);
  return fake_device_handshake(xp, challenge, fake_wait);
}

}  // namespace

bool fake_recv_request(connection_context *xp) {
  error_code e = 0;
  return recv_packet_header(server_end_profile, xp->socket, &xp->cip, &xp->r_pac, fake_wait, &e) &&
         recv_packet_body(server_end_profile, xp->socket, &xp->cip, &xp->r_pac, fake_wait, 1 << 16, &e);
}

bool fake_skip_raw(connection_context *xp, std::uint64_t n) {
  error_code e = 0;
  while (n > 0) {
    // Takes at most 1 MiB per round: 2621440 bytes go as 1048576, 1048576 and 524288. With n = 0
    // nothing is read and the result is true.
    std::uint32_t m = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 1 << 20));
    if (!recv_raw_blocks(server_end_profile, xp->socket, &xp->cip, &xp->r_pac, m, fake_wait, &e)) return false;
    n -= m;
  }
  return true;
}

bool fake_server::listen() {
  plat_net_startup();
  listener = plat_tcp_socket();
  // Port 0 lets the system choose a free port, which is read back below for the client to use.
  if (listener == PLAT_INVALID_SOCKET || plat_bind_loopback(listener, 0) != 1 || plat_listen(listener, 4) != 1)
    return false;
  port = plat_local_port(listener);
  return port != 0;
}

void fake_server::run(std::function<void(connection_context *)> serve) {
  // serve is captured by value because the thread outlives this call. If the handshake fails,
  // serve is not called and the connection is closed.
  run_unopened([serve](connection_context *xp) {
    if (handshake(xp)) serve(xp);
  });
}

void fake_server::run_unopened(std::function<void(connection_context *)> serve) {
  // Call listen() first, and do not call this again before join(): assigning to a thread that is
  // still joinable terminates the program.
  runner = std::thread([this, serve] {
    // The wait is bounded (30000 / 1000 = 30), so the thread also ends when no client connects.
    if (plat_wait_readable(listener, fake_wait / 1000, 0) != PLAT_WAIT_READY) return;
    plat_socket s = plat_accept(listener);
    if (s == PLAT_INVALID_SOCKET) return;
    plat_set_nonblocking(s);
    connection_context xp{};
    xp.socket = s;
    error_code e = 0;
    packet_buffer_init(&xp.r_pac, &e);
    packet_buffer_init(&xp.s_pac, &e);
    std::strcpy(xp.cip.login, test_login());
    std::strcpy(xp.cip.password, test_password());
    // xp lives on this thread's stack and its buffers are freed below, so serve must not keep the
    // pointer.
    serve(&xp);
    plat_shutdown(s);
    plat_closesocket(s);
    packet_buffer_free(&xp.r_pac);
    packet_buffer_free(&xp.s_pac);
  });
}

void fake_server::join() {
  if (runner.joinable()) join_within(runner, 40, "end of the fake device's connection");
}

fake_server::~fake_server() {
  // The thread uses listener and this object, so it must end before the socket is closed.
  join();
  if (listener != PLAT_INVALID_SOCKET) plat_closesocket(listener);
}

// ---- progress reports ----------------------------------------------------------------

void report_log::add(int v) {
  std::function<void(int)> h;
  {
    std::lock_guard<std::mutex> hold(lock);
    values.push_back(v);
    // Copied under the lock and called after it is released, so a hook may itself use the log, for
    // example snapshot(), without a deadlock.
    h = hook;
  }
  if (h) h(v);
  changed.notify_all();
}

// A last value of 3 or more counts as final. Call reset_reports() before a new run, or the final
// value of the previous one satisfies the wait at once.
bool report_log::wait_final(int seconds) {
  std::unique_lock<std::mutex> hold(lock);
  // A run that never ends holds the client: the test cannot go on.
  if (!changed.wait_for(hold, std::chrono::seconds(seconds), [this] { return !values.empty() && values.back() >= 3; }))
    end_test_program("final progress report (3, 4 or 5)", seconds);
  return true;
}

std::vector<int> report_log::snapshot() {
  std::lock_guard<std::mutex> hold(lock);
  return values;
}

// Never destroyed: a background run may still be leaving its last report
// when the test process ends.
report_log &reports() {
  static report_log *log = new report_log;
  return *log;
}

void reset_reports() {
  std::lock_guard<std::mutex> hold(reports().lock);
  reports().values.clear();
  reports().hook = nullptr;
}

// The callback receives nothing but the value, so it has to find its log through the global
// reports().
extern "C" void record_report(int value) { reports().add(value); }

bool stalling_device::start() {
  if (!fake.listen()) return false;
  fake.run([this](connection_context *xp) {
    if (!fake_recv_request(xp) || header_of(&xp->r_pac)->letter != 'G') return;
    error_code e = 0;
    constexpr std::uint32_t first = 1 << 20;
    if (packet_buffer_reserve(&xp->s_pac, first, 0, &e) != 1) return;
    packet_header *h = header_of(&xp->s_pac);
    h->letter = 'o';
    // Announces 16777216 bytes while 1048576 are sent, so the client is left waiting in the middle
    // of the file.
    h->len1 = 16 * first;
    h->len2 = 0;
    std::memset(xp->s_pac.part1, 0x5a, first);
    if (!send_packet_header(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e) ||
        !send_raw_blocks(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, first, &e))
      return;
    sent = true;
    std::uint8_t byte;
    // A receive of 0 bytes means the client closed its side. More data, an error or 30 seconds of
    // silence leave closed false.
    closed = plat_wait_readable(xp->socket, 30, 0) == PLAT_WAIT_READY && plat_recv(xp->socket, &byte, 1) == 0;
  });
  return true;
}

bool stalling_device::wait_sent() {
  // Polls the flag that the device thread sets after both sends, for about 30 seconds at most;
  // false means the data never went out in that time.
  for (int waited = 0; !sent && waited < 30000; waited += 10) plat_sleep_ms(10);
  return sent;
}
