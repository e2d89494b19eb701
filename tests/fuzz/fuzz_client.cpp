// libFuzzer target of the client end: a device that completes a valid
// handshake and then answers a download or an upload with the input's bytes.
//
// Input: byte 0 chooses the road (bit 0: upload instead of download; bit 1:
// the answer goes out as it is instead of enciphered in the session's chain,
// so that header fields and data lengths are the input's own; bit 2: a tree
// upload; bits 3 to 6, when not 0, one of the one-request exports instead of
// the transfer).
// After each run nothing may exist below the work folder but what the road
// may leave there: the download's target or nothing, and the upload's source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KVT_xfer.h"
#include "cipher/cbc.h"
#include "cipher/derive.h"
#include "common/socket_io.h"
#include "common/transport.h"
#include "platform/platform.h"
#include "support/fake_device.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t wait_ms = 2000;

struct world {
  plat_socket listener = PLAT_INVALID_SOCKET;
  std::uint16_t port = 0;
  fs::path work;
  fs::path local;
  char login[33] = "fuzz";
  char password[33] = {};
};

world &the_world() {
  static world *w = [] {
    auto *n = new world;
    plat_net_startup();
    std::uint8_t r[8];
    plat_secure_random(r, sizeof r);
    for (int i = 0; i < 8; ++i) std::snprintf(n->password + 2 * i, 3, "%02x", r[i]);
    n->listener = plat_tcp_socket();
    if (n->listener == PLAT_INVALID_SOCKET || plat_bind_loopback(n->listener, 0) != 1 ||
        plat_listen(n->listener, 4) != 1)
      std::abort();
    n->port = plat_local_port(n->listener);
    std::uint8_t id[4];
    plat_secure_random(id, sizeof id);
    char name[32];
    std::snprintf(name, sizeof name, "kvt_fuzz_client_%02x%02x%02x%02x", id[0], id[1], id[2], id[3]);
    n->work = fs::temp_directory_path() / name;
    n->local = n->work / "local";
    fs::create_directories(n->local);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(the_world().work, ec);
    });
    // The library's trace would drown the fuzzer's output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return n;
  }();
  return *w;
}

bool handshake(connection_context *xp) {
  std::uint8_t challenge[16];
  for (int i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return fake_device_handshake(xp, challenge, wait_ms);
}

// Reads what the client sends after the login until it stops, in the
// background, so that an upload's blocks never fill the socket.
void drain(plat_socket s, std::atomic<bool> *stop) {
  std::uint8_t sink[65536];
  while (!*stop) {
    if (plat_wait_readable(s, 0, 20000) != PLAT_WAIT_READY) continue;
    if (plat_recv(s, sink, sizeof sink) <= 0) break;
  }
}

void serve(world *w, const std::uint8_t *data, std::size_t size, bool raw) {
  if (plat_wait_readable(w->listener, 10, 0) != PLAT_WAIT_READY) return;
  plat_socket s = plat_accept(w->listener);
  if (s == PLAT_INVALID_SOCKET) return;
  plat_set_nonblocking(s);
  connection_context xp{};
  xp.socket = s;
  error_code e = 0;
  packet_buffer_init(&xp.r_pac, &e);
  packet_buffer_init(&xp.s_pac, &e);
  std::strcpy(xp.cip.login, w->login);
  std::strcpy(xp.cip.password, w->password);
  if (handshake(&xp)) {
    std::atomic<bool> stop{false};
    std::thread reader(drain, s, &stop);
    std::vector<std::uint8_t> answer(data, data + size);
    answer.resize((size + 15) & ~std::size_t{15});
    if (!raw && !answer.empty()) {
      std::memcpy(xp.cip.running_iv, xp.cip.session_iv, 16);
      cbc_encrypt(answer.data(), &xp.cip.session_key, xp.cip.running_iv, static_cast<std::int32_t>(answer.size()),
                  answer.data());
    }
    socket_send_timed(server_end_profile, s, answer.data(), answer.size(), wait_ms, &e);
    plat_shutdown(s);
    stop = true;
    reader.join();
  }
  plat_closesocket(s);
  packet_buffer_free(&xp.r_pac);
  packet_buffer_free(&xp.s_pac);
}

// Everything below the work folder, relative, with '/' between names.
std::vector<std::string> left_behind(const fs::path &work) {
  std::vector<std::string> out;
  for (const auto &e : fs::recursive_directory_iterator(work))
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), work).generic_string());
  return out;
}

// The one-request exports; the version texts are read to their end.
void request(unsigned which) {
  std::uint32_t code = 0;
  switch (which % 8) {
    case 0: client_cng(); break;
    case 1: client_write("SSL"); break;
    case 2: client_modelcode(&code); break;
    case 3: client_set_srv_tout(1000, 2000); break;
    case 4: client_user("someone", "else"); break;
    case 5: client_delete((which & 8) != 0 ? nullptr : "d\\x.bin"); break;
    default: {
      const char *text = (which % 8) == 6 ? client_version() : client_version2();
      if (text != nullptr && std::strlen(text) > (1u << 24)) std::abort();
      client_version_free();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  world &w = the_world();
  const bool upload = (data[0] & 1) != 0;
  const bool raw = (data[0] & 2) != 0;
  std::error_code ec;
  fs::remove_all(w.local, ec);
  fs::create_directories(w.local / "up");
  if (upload) {
    std::FILE *f = std::fopen((w.local / "up" / "a.bin").string().c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::thread device(serve, &w, data + 1, size - 1, raw);
  std::string dir = w.local.string();
  if (client_init("127.0.0.1", w.port, w.login, w.password, dir.c_str()) != 1) std::abort();
  client_set_tout(wait_ms, wait_ms);
  const unsigned which = (data[0] >> 3) & 15u;
  if (which != 0) {
    request(which - 1);
  } else if (upload) {
    if ((data[0] & 4) != 0) client_put("up\\");
    else client_put("up\\a.bin");
  } else {
    client_get("d\\f.bin");
  }
  device.join();
  for (const std::string &name : left_behind(w.work)) {
    if (name == "local/d/f.bin" || name == "local/up/a.bin") continue;
    std::fprintf(stderr, "file left outside the expected places: %s\n", name.c_str());
    std::abort();
  }
  return 0;
}
