// The device stand-in short of address space: with room for one 8 MiB block
// beyond what a small download needs, it still serves files of several
// blocks, one block at a time.
#include <fstream>
#include <sstream>

#include "support/server_fixture.h"
#include "support/child_process.h"
#include "support/loopback.h"

#ifndef _WIN32

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// A field of /proc/<pid>/status in KiB; 0 when it cannot be read.
long status_kib(pid_t pid, const std::string &field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace

TEST(DeviceShortOfMemory, ServesFilesOfSeveralBlocksWithRoomForOneMore) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  temp_dir folder;
  const fs::path root = folder.path / "served";
  ASSERT_EQ(server_current(root_text(root).c_str()), 1);
  ASSERT_EQ(server_account("device", "dev-pass"), 1);
  constexpr std::size_t size = 20 * 1024 * 1024;
  const auto down = pattern_bytes(size, 11), up = pattern_bytes(size, 12);
  write_bytes(root / "small.bin", pattern_bytes(1000, 1));
  write_bytes(root / "down.bin", down);

  const std::uint16_t port = loopback_free_port();
  ASSERT_NE(port, 0);
  child_process device;
  ASSERT_TRUE(device.start({KVT_DEVICE_EXE, "--root", root.string(), "--port", std::to_string(port)},
                           (folder.path / "log.txt").string()));
  test_client c;
  ASSERT_TRUE(wait_for([&] {
    if (tc_open(&c, port, "device", "dev-pass")) return true;
    tc_close(&c);
    return false;
  })) << "the device never took a login";
  std::vector<std::uint8_t> got;
  ASSERT_EQ(tc_get(&c, "small.bin", &got), 'o');
  tc_close(&c);

  // A small download has held one block buffer: 4 MiB more is less than a
  // second block, or a helper thread's stack.
  const long peak = status_kib(device.pid(), "VmPeak");
  ASSERT_GT(peak, 0) << "no VmPeak for the device";
  const long limit_kib = peak + 4096;
  rlimit limit{};
  ASSERT_EQ(prlimit(device.pid(), RLIMIT_AS, nullptr, &limit), 0);
  limit.rlim_cur = static_cast<rlim_t>(limit_kib) * 1024;
  ASSERT_EQ(prlimit(device.pid(), RLIMIT_AS, &limit, nullptr), 0);

  // One session each, as a PC tool would.
  ASSERT_TRUE(tc_open(&c, port, "device", "dev-pass"));
  EXPECT_EQ(tc_get(&c, "down.bin", &got), 'o') << "code 0x" << std::hex << c.err;
  EXPECT_TRUE(got == down) << "the download differs";
  tc_close(&c);
  ASSERT_TRUE(tc_open(&c, port, "device", "dev-pass")) << "the device no longer serves";
  EXPECT_EQ(tc_put(&c, "up.bin", up), 'o') << "code 0x" << std::hex << c.err;
  tc_close(&c);
  EXPECT_TRUE(read_bytes(root / "up.bin") == up) << "the upload differs";
  EXPECT_LE(status_kib(device.pid(), "VmPeak"), limit_kib);
}

#endif
