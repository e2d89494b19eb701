// The device stand-in's poller: change notices and secure-connection
// answers, with KVT.exe in a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/server_fixture.h"

#ifndef _WIN32

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct stand_in {
  temp_dir folder;
  fs::path log = folder.path / "log.txt";
  std::uint16_t port = loopback_free_port();
  child_process device;

  explicit stand_in(const std::string &answer) {
    const fs::path root = folder.path / "served";
    fs::create_directories(root);
    EXPECT_TRUE(device.start({KVT_DEVICE_EXE, "--root", root.string(), "--port", std::to_string(port), "--login",
                              "device", "--password", "dev-pass", "--ssl-answer", answer},
                             log.string()));
  }
  bool open(test_client *c) {
    return wait_for([&] {
      if (tc_open(c, port, "device", "dev-pass")) return true;
      tc_close(c);
      return false;
    });
  }
  // Stops the child by its own id and returns its log.
  std::string stop() {
    EXPECT_TRUE(device.signal(SIGINT));
    int code = -1;
    EXPECT_TRUE(device.wait(20000, &code));
    EXPECT_EQ(code, 0);
    return slurp(log);
  }
};

char write_item(test_client *c, const char *item) {
  return tc_request(c, 'W', item, static_cast<std::uint32_t>(std::strlen(item)), nullptr, 0);
}

TEST(DevicePoller, prints_change_notices_and_answers_with_the_given_value) {
  stand_in device("5");
  test_client c;
  ASSERT_TRUE(device.open(&c));
  EXPECT_EQ(write_item(&c, "CNG"), 'o');
  ASSERT_TRUE(wait_for([&] { return slurp(device.log).find("CHANGE NOTICE 1\n") != std::string::npos; }));
  EXPECT_EQ(write_item(&c, "CNG"), 'o');
  EXPECT_EQ(write_item(&c, "SSL"), 'o');
  tc_close(&c);
  // The poller may see the request before the second notice, which then
  // comes in its next round: both are awaited before the stop.
  for (const char *line : {"SSL REQUEST ANSWERED 5", "CHANGE NOTICE 2\n"})
    ASSERT_TRUE(wait_for([&] { return slurp(device.log).find(line) != std::string::npos; }))
        << "no \"" << line << "\" in the log:\n" << slurp(device.log);
  device.stop();
}

TEST(DevicePoller, answer_zero_refuses) {
  stand_in device("0");
  test_client c;
  ASSERT_TRUE(device.open(&c));
  EXPECT_EQ(write_item(&c, "SSL"), 'n');
  EXPECT_EQ(c.err, 0x010A0000u);
  tc_close(&c);
  device.stop();
}

TEST(DevicePoller, help_names_the_answer_option) {
  temp_dir folder;
  const fs::path out = folder.path / "help.txt";
  ASSERT_EQ(run_process({KVT_DEVICE_EXE, "--help"}, out.string(), 20000), 0);
  EXPECT_NE(slurp(out).find("--ssl-answer"), std::string::npos);
}

}  // namespace

#endif
