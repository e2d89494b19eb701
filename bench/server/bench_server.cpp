// Upload and download of a 256 MiB file over loopback against KVT.exe in a
// child process: MB/s beside single-chain cbc_encrypt MB/s of the same run,
// and the server's peak resident memory.
//
// bench_server [MiB]   (default 256)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cipher/cbc.h"
#include "common/keys.h"
#include "support/loopback.h"
#include "support/test_client.h"

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t BLOCK = 8 * 1024 * 1024;
constexpr double MB = 1e6;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

std::string slurp(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// VmHWM of a process in KiB, 0 when it cannot be read.
long peak_kib(const std::string &pid) {
  const std::string status = slurp("/proc/" + pid + "/status");
  const auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

double cbc_mb_per_s(std::uint64_t bytes) {
  key_table key;
  derive_deployment_key(&key, "bench", 5, "mark", 4);
  std::vector<std::uint8_t> buf(BLOCK, 0x5A);
  std::uint8_t iv[16] = {};
  const auto t0 = clock_type::now();
  for (std::uint64_t done = 0; done < bytes; done += BLOCK)
    cbc_encrypt(buf.data(), &key, iv, static_cast<std::int32_t>(BLOCK), buf.data());
  return static_cast<double>(bytes) / MB / seconds_since(t0);
}

}  // namespace

int main(int argc, char **argv) {
  const std::uint32_t mib = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 256;
  const std::uint32_t size = mib * 1024u * 1024u;
  std::random_device rd;
  const fs::path base = fs::temp_directory_path() / ("kvt-bench-server-" + std::to_string(rd()));
  fs::create_directories(base / "root");
  const std::uint16_t port = loopback_free_port();
  const fs::path pidfile = base / "pid";
  const std::string cmd = "sh -c '\"" KVT_DEVICE_EXE "\" --root \"" + (base / "root").string() + "\" --port " +
                          std::to_string(port) + " --login bench --password mark > /dev/null 2>&1 & echo $! > \"" +
                          pidfile.string() + "\"' ";
  if (std::system(cmd.c_str()) != 0) return 1;
  std::string pid;
  for (int i = 0; i < 200 && pid.empty(); ++i) {
    pid = slurp(pidfile);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  test_client c;
  c.timeout_ms = 120000;
  bool opened = false;
  for (int i = 0; i < 500 && !opened; ++i) {
    opened = tc_open(&c, port, "bench", "mark");
    if (!opened) {
      tc_close(&c);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  int rc = 1;
  if (opened) {
    const long idle_kib = peak_kib(pid);
    std::vector<std::uint8_t> block(BLOCK);
    for (std::uint32_t i = 0; i < BLOCK; ++i) block[i] = static_cast<std::uint8_t>(i * 131u + 7u);
    const std::string path = "big.bin";

    auto t0 = clock_type::now();
    bool ok = tc_send_header(&c, 'P', static_cast<std::uint32_t>(path.size()), size) &&
              tc_send_raw(&c, path.data(), static_cast<std::uint32_t>(path.size()));
    for (std::uint32_t off = 0; ok && off < size; off += BLOCK)
      ok = tc_send_raw(&c, block.data(), size - off < BLOCK ? size - off : BLOCK);
    ok = ok && tc_recv_header(&c) && header_of(&c.xp.r_pac)->letter == 'o';
    const double up = static_cast<double>(size) / MB / seconds_since(t0);

    t0 = clock_type::now();
    ok = ok && tc_send_request(&c, 'G', path.data(), static_cast<std::uint32_t>(path.size()), nullptr, 0) &&
         tc_recv_header(&c) && header_of(&c.xp.r_pac)->len1 == size;
    for (std::uint32_t off = 0; ok && off < size; off += BLOCK)
      ok = tc_recv_raw(&c, size - off < BLOCK ? size - off : BLOCK);
    const double down = static_cast<double>(size) / MB / seconds_since(t0);
    const long peak = peak_kib(pid);
    tc_close(&c);

    const double cbc = cbc_mb_per_s(size);
    std::printf("file %u MiB over loopback (client and KVT.exe on the same machine)\n", mib);
    std::printf("cbc_encrypt single chain : %8.1f MB/s\n", cbc);
    std::printf("upload   ('P')           : %8.1f MB/s  ratio %.2f\n", up, up / cbc);
    std::printf("download ('G')           : %8.1f MB/s  ratio %.2f\n", down, down / cbc);
    std::printf("KVT.exe peak resident    : %8.1f MiB (%.1f MiB before the transfers)\n", peak / 1024.0,
                idle_kib / 1024.0);
    rc = ok ? 0 : 1;
    if (!ok) std::printf("transfer failed, client code 0x%08x\n", static_cast<unsigned>(c.err));
  }
  if (!pid.empty()) std::system(("kill -INT " + pid).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::error_code ec;
  fs::remove_all(base, ec);
  return rc;
}
