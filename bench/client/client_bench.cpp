// Client throughput over loopback against the device stand-in KVT.exe in a
// process of its own: a single 256 MiB upload and download, a tree of 64
// files of 16 MiB, a tree of 10,000 files of 1 KiB, the single-chain
// cbc_encrypt rate of the same machine, and the peak resident memory of
// both ends for every case.
//
// Usage: kvt_client_bench [WORK_DIR]   (Linux; needs about 2.5 GiB of disk)
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "KVT_xfer.h"
#include "cipher/cbc.h"
#include "common/keys.h"
#include "common/socket_io.h"
#include "common/transport.h"
#include "platform/platform.h"
#include "support/fake_device.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Peak resident set (VmHWM) of a process, in MiB; "self" for this one.
double peak_rss_mib(const std::string &pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

// Starts a new peak for the next case.
void reset_peak(const std::string &pid) {
  std::ofstream out("/proc/" + pid + "/clear_refs");
  out << "5";
}

void write_file(const fs::path &p, std::size_t size, unsigned seed) {
  fs::create_directories(p.parent_path());
  std::vector<char> data(size);
  std::uint32_t x = seed * 2654435761u + 7;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>(x >> 16);
  }
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
}

double cbc_rate_mb_s() {
  std::vector<std::uint8_t> buf(64u << 20, 0x5A);
  key_table key;
  derive_deployment_key(&key, "bench", 5, "bench", 5);
  std::uint8_t iv[16] = {};
  double best = 0;
  for (int rep = 0; rep < 3; ++rep) {
    auto t = clock_type::now();
    cbc_encrypt(buf.data(), &key, iv, static_cast<std::int32_t>(buf.size()), buf.data());
    double rate = static_cast<double>(buf.size()) / 1e6 / seconds_since(t);
    if (rate > best) best = rate;
  }
  return best;
}

std::string random_hex(int bytes) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>(bytes));
  plat_secure_random(r.data(), r.size());
  std::string s;
  char two[3];
  for (std::uint8_t b : r) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

struct device {
  std::string pid;
  std::uint16_t port = 0;
};

std::uint16_t free_port() {
  plat_socket s = plat_tcp_socket();
  std::uint16_t p = plat_bind_loopback(s, 0) == 1 ? plat_local_port(s) : 0;
  plat_closesocket(s);
  return p;
}

bool port_listening(std::uint16_t port) {
  plat_socket s = plat_tcp_socket();
  bool taken = plat_bind_loopback(s, port) != 1;
  plat_closesocket(s);
  return taken;
}

bool start_device(const fs::path &work, const std::string &login, const std::string &password, device *d) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    d->port = free_port();
    fs::path pidfile = work / "device.pid";
    std::string cmd = std::string("'") + KVT_DEVICE_EXE + "' --root '" + (work / "device").string() + "' --port " +
                      std::to_string(d->port) + " --login " + login + " --password " + password + " >'" +
                      (work / "device.log").string() + "' 2>&1 & echo $! >'" + pidfile.string() + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream(pidfile) >> d->pid;
    for (int i = 0; i < 200 && !port_listening(d->port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (port_listening(d->port)) return true;
    std::system(("kill -TERM " + d->pid + " 2>/dev/null").c_str());
  }
  return false;
}

void stop_device(const device &d) {
  std::system(("kill -TERM " + d.pid + "; while kill -0 " + d.pid + " 2>/dev/null; do sleep 0.05; done").c_str());
}

// A device that reads every upload without deciphering or storing it: the
// client end's own rate, with the device's one thread out of the way.
struct sink_device {
  plat_socket listener = PLAT_INVALID_SOCKET;
  std::uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::thread runner;
  std::string login, password;
};

bool sink_handshake(connection_context *xp) {
  std::uint8_t challenge[16];
  plat_secure_random(challenge, sizeof challenge);
  return fake_device_handshake(xp, challenge, 30000);
}

void sink_serve(sink_device *d) {
  std::vector<std::uint8_t> scratch(1 << 20);
  while (!d->stop) {
    if (plat_wait_readable(d->listener, 0, 200000) != PLAT_WAIT_READY) continue;
    connection_context xp{};
    xp.socket = plat_accept(d->listener);
    if (xp.socket == PLAT_INVALID_SOCKET) continue;
    plat_set_nonblocking(xp.socket);
    error_code e = 0;
    packet_buffer_init(&xp.r_pac, &e);
    packet_buffer_init(&xp.s_pac, &e);
    std::strcpy(xp.cip.login, d->login.c_str());
    std::strcpy(xp.cip.password, d->password.c_str());
    if (sink_handshake(&xp)) {
      while (recv_packet_header(END_SERVER, xp.socket, &xp.cip, &xp.r_pac, 30000, &e)) {
        const packet_header *h = header_of(&xp.r_pac);
        std::uint64_t rest = ((std::uint64_t{h->len1} + 15) & ~15ull) + ((std::uint64_t{h->len2} + 15) & ~15ull);
        bool ok = true;
        while (ok && rest > 0) {
          std::size_t n = rest < scratch.size() ? static_cast<std::size_t>(rest) : scratch.size();
          ok = socket_recv_timed(END_SERVER, xp.socket, scratch.data(), n, 30000, &e) == 1;
          rest -= n;
        }
        packet_header *r = header_of(&xp.s_pac);
        r->len1 = 0;
        r->len2 = 0;
        if (!ok || !packet_buffer_reserve(&xp.s_pac, 0, 0, &e) || !send_ok_reply(xp.socket, &xp.cip, &xp.s_pac, &e))
          break;
      }
    }
    plat_shutdown(xp.socket);
    plat_closesocket(xp.socket);
    packet_buffer_free(&xp.r_pac);
    packet_buffer_free(&xp.s_pac);
  }
}

bool start_sink(sink_device *d) {
  plat_net_startup();
  d->listener = plat_tcp_socket();
  if (d->listener == PLAT_INVALID_SOCKET || plat_bind_loopback(d->listener, 0) != 1 || plat_listen(d->listener, 4) != 1)
    return false;
  d->port = plat_local_port(d->listener);
  d->runner = std::thread(sink_serve, d);
  return true;
}

void stop_sink(sink_device *d) {
  d->stop = true;
  if (d->runner.joinable()) d->runner.join();
  plat_closesocket(d->listener);
}

struct result {
  const char *name;
  double seconds;
  double mb;
  double files;
  double client_mib;
  double device_mib;
  bool ok;
};


// One case in a process of its own, so that its peak is its own:
// kvt_client_bench --case N PORT LOGIN PASSWORD WORK; prints "seconds ok".
int run_case(int n, char **argv) {
  std::uint16_t port = static_cast<std::uint16_t>(std::atoi(argv[3]));
  fs::path work = argv[6];
  if (std::freopen((work / ("client" + std::to_string(n) + ".log")).string().c_str(), "w", stdout) == nullptr) return 1;
  const char *dir = n == 3 ? "back" : "pc";
  client_init("127.0.0.1", port, argv[4], argv[5], (work / dir).string().c_str());
  auto t = clock_type::now();
  bool ok = n == 0 ? client_put("big.bin") == 1
          : n == 1 ? client_put("t64\\") == 1
          : n == 2 ? client_put("t10k\\") == 1
                   : client_get("big.bin") == 1;
  double secs = seconds_since(t);
  std::fprintf(stderr, "%.6f %d %.3f\n", secs, ok ? 1 : 0, peak_rss_mib("self"));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 7 && std::strcmp(argv[1], "--case") == 0) return run_case(std::atoi(argv[2]), argv);
  fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("kvt_client_bench_" + random_hex(4));
  fs::create_directories(work / "device");
  fs::create_directories(work / "pc");
  fs::create_directories(work / "back");
  if (std::freopen((work / "client.log").string().c_str(), "w", stdout) == nullptr) return 1;

  std::fprintf(stderr, "preparing files in %s ...\n", work.string().c_str());
  write_file(work / "pc" / "big.bin", 256u << 20, 1);
  // Names appended: GCC 12 at -O3 reports a false overlap (-Wrestrict) inside "f" + std::to_string(i).
  auto numbered = [](const char *prefix, int i) { return std::string(prefix).append(std::to_string(i)); };
  for (int i = 0; i < 64; ++i) write_file(work / "pc" / "t64" / numbered("f", i), 16u << 20, 10 + i);
  for (int i = 0; i < 10000; ++i)
    write_file(work / "pc" / "t10k" / numbered("d", i / 500) / numbered("f", i), 1024, 100 + i);

  const std::string login = "bench";
  const std::string password = random_hex(12);
  device d;
  if (!start_device(work, login, password, &d)) {
    std::fprintf(stderr, "KVT.exe did not start\n");
    return 1;
  }
  struct bench_case { const char *name; double mb, files; } cases[] = {
      {"upload 256 MiB", 268.435456, 1},
      {"tree 64 x 16 MiB", 1073.741824, 64},
      {"tree 10000 x 1 KiB", 10.24, 10000},
      {"download 256 MiB", 268.435456, 1},
  };
  std::vector<result> results;
  auto run = [&](int n, const char *name, std::uint16_t port, bool real_device) {
    if (real_device) reset_peak(d.pid);
    fs::path out = work / "case.out";
    std::string cmd = std::string("'") + fs::canonical("/proc/self/exe").string() + "' --case " + std::to_string(n) +
                      " " + std::to_string(port) + " " + login + " " + password + " '" + work.string() + "' 2>'" +
                      out.string() + "'";
    int rc = std::system(cmd.c_str());
    double secs = 0, client_mib = 0;
    int ok = 0;
    std::ifstream(out) >> secs >> ok >> client_mib;
    results.push_back({name, secs, cases[n].mb, cases[n].files, client_mib, real_device ? peak_rss_mib(d.pid) : 0,
                       rc == 0 && ok == 1});
  };
  for (int n = 0; n < 4; ++n) run(n, cases[n].name, d.port, true);
  stop_device(d);
  sink_device sink;
  sink.login = login;
  sink.password = password;
  if (!start_sink(&sink)) return 1;
  run(0, "upload 256 MiB, sink", sink.port, false);
  run(1, "tree 64x16 MiB, sink", sink.port, false);
  stop_sink(&sink);
  double cbc = cbc_rate_mb_s();

  std::fprintf(stderr, "\n%-22s %8s %10s %10s %12s %12s\n", "case", "seconds", "MB/s", "files/s", "client MiB",
               "device MiB");
  for (const result &r : results)
    std::fprintf(stderr, "%-22s %8.2f %10.1f %10.0f %12.1f %12.1f%s\n", r.name, r.seconds, r.mb / r.seconds,
                 r.files / r.seconds, r.client_mib, r.device_mib, r.ok ? "" : "   FAILED");
  std::fprintf(stderr, "%-22s %8s %10.1f\n", "cbc_encrypt (1 chain)", "", cbc);
  std::fprintf(stderr, "tree 64 x 16 MiB against the single upload: %.2fx with KVT.exe, %.2fx with the sink\n",
               (results[1].mb / results[1].seconds) / (results[0].mb / results[0].seconds),
               (results[5].mb / results[5].seconds) / (results[4].mb / results[4].seconds));
  std::fprintf(stderr, "(the sink reads uploads without deciphering or storing them: the client end's own rate;\n"
                       " its device column is empty)\n");
  std::error_code ec;
  if (argc <= 1) fs::remove_all(work, ec);
  for (const result &r : results)
    if (!r.ok) return 1;
  return 0;
}
