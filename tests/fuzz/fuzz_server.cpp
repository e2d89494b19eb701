// Feeds arbitrary bytes to a served connection as a client's stream.
//
// Input: the first byte chooses the road.
//   even: the rest goes on the wire as it is, from the first byte (plain
//         mode headers, the 'C' exchange, whatever follows);
//   odd:  a client makes the handshake and logs in with the known account,
//         then the rest is read as messages, each enciphered in the session's
//         chain: letter (1 byte), len1 (2 bytes LE), len2 (4 bytes LE), then
//         up to padded(len1) + padded(len2) body bytes from the input.
// The server serves a root in a temporary folder; after every input nothing
// may have appeared beside that root, and the file kept beside it must
// still be there.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "KVT_xfer.h"
#include "server/process_check.h"
#include "server/run.h"
#include "server/ssl_bridge.h"
#include "server/state.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "support/test_client.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *LOGIN = "fuzzer";
constexpr const char *PASSWORD = "fuzz-pass";

fs::path base;   // holds only "root" and "sentinel"
fs::path served;
fs::path sentinel;
std::string pipe_name;
unsigned long runs = 0;

void clean_root() {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(served, ec))
    if (e.path().filename() != "USER.bin") fs::remove_all(e.path(), ec);
}

void check_nothing_outside() {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(base, ec)) {
    if (e.path().filename() != "root" && e.path().filename() != "sentinel") {
      std::fprintf(stderr, "written outside the root: %s\n", e.path().c_str());
      std::abort();
    }
  }
  if (!fs::exists(sentinel)) {
    std::fprintf(stderr, "removed outside the root: %s\n", sentinel.c_str());
    std::abort();
  }
}

void send_plain(plat_socket s, const std::uint8_t *data, std::size_t size) {
  error_code err = 0;
  socket_send_timed(client_end_profile, s, data, size, 2000, &err);
}

std::uint32_t load_le(const std::uint8_t *p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void send_session(plat_socket s, const std::uint8_t *data, std::size_t size) {
  test_client c;
  c.timeout_ms = 2000;
  c.xp.socket = s;
  if (!packet_buffer_init(&c.xp.s_pac, &c.err) || !packet_buffer_init(&c.xp.r_pac, &c.err)) return;
  if (tc_handshake(&c, LOGIN, PASSWORD) && tc_login(&c, LOGIN, PASSWORD) == 'o') {
    std::size_t at = 0;
    while (at + 7 <= size) {
      const std::uint8_t letter = data[at];
      const std::uint32_t len1 = load_le(data + at + 1, 2);
      const std::uint32_t len2 = load_le(data + at + 3, 4);
      at += 7;
      if (!tc_send_header(&c, letter, len1, len2)) break;
      std::uint64_t body = padded(len1) + padded(len2);
      if (body > size - at) body = size - at;
      if (body > 0 && !tc_send_raw(&c, data + at, static_cast<std::uint32_t>(body))) break;
      at += static_cast<std::size_t>(body);
    }
  }
  packet_buffer_free(&c.xp.s_pac);
  packet_buffer_free(&c.xp.r_pac);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The trace would cost more than the serving.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  std::random_device rd;
  base = fs::temp_directory_path() / ("kvt-fuzz-server-" + std::to_string(rd()));
  served = base / "root";
  fs::create_directories(served);
  sentinel = base / "sentinel";
  std::FILE *f = std::fopen(sentinel.c_str(), "wb");
  if (f != nullptr) std::fclose(f);
  // No device application and a pipe of our own: CNG and SSL never wait on
  // whatever else runs on the machine.
  device_app_name = "no-such-device-app-fuzz.exe";
  pipe_name = std::string("KVT_COM\\XFER_SSL_fuzz_") + std::to_string(rd());
  ssl_pipe_name = pipe_name.c_str();
  server_current(root_text(served).c_str());
  server_account(LOGIN, PASSWORD);
  server_send_timeout = 2000;
  server_recv_timeout = 2000;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(base, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  loopback_pair pair;
  if (!loopback_open(&pair)) return 0;
  // 'U' may have changed the account: every input starts from the known one.
  std::memset(server_state.account_login, 0, 33);
  std::memset(server_state.account_password, 0, 33);
  std::memcpy(server_state.account_login, LOGIN, std::strlen(LOGIN));
  std::memcpy(server_state.account_password, PASSWORD, std::strlen(PASSWORD));
  server_state.model = nullptr;
  // A TIMEOUT item must not carry over into later inputs.
  server_send_timeout = 2000;
  server_recv_timeout = 2000;

  const bool session = (data[0] & 1) != 0;
  std::thread client([&] {
    if (session)
      send_session(pair.a, data + 1, size - 1);
    else
      send_plain(pair.a, data + 1, size - 1);
    // The server reads to the end of the stream; its replies stay unread.
    plat_shutdown(pair.a);
  });

  connection_context xp{};
  error_code err = 0;
  if (server_connection_setup(&xp, &err)) server_serve_connection(&xp, pair.b, &err);
  pair.b = PLAT_INVALID_SOCKET;   // closed by the serving
  client.join();
  loopback_close(&pair);

  check_nothing_outside();
  if (++runs % 128 == 0) clean_root();
  return 0;
}
