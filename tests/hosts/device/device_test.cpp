// The device stand-in KVT.exe in a child process: it serves a folder, takes
// its account from the folder's account file, and ends with 0 on SIGINT.
#include <csignal>
#include <fstream>
#include <sstream>

#include "server/state.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/server_fixture.h"

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

std::string slurp(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(DeviceStandIn, serves_a_folder_and_stops_on_sigint) {
  temp_dir folder;
  const fs::path root = folder.path / "served";
  // The account file that the stand-in will find (no --login given).
  ASSERT_EQ(server_current(root_text(root).c_str()), 1);
  ASSERT_EQ(server_account("device", "dev-pass"), 1);

  const std::uint16_t port = loopback_free_port();
  ASSERT_NE(port, 0);
  const fs::path log = folder.path / "log.txt";
  child_process device;
  ASSERT_TRUE(device.start({KVT_DEVICE_EXE, "--root", root.string(), "--port", std::to_string(port)}, log.string()));

  test_client c;
  ASSERT_TRUE(wait_for([&] {
    if (tc_open(&c, port, "device", "dev-pass")) return true;
    tc_close(&c);
    return false;
  }));
  const auto data = pattern_bytes(100000, 3);
  EXPECT_EQ(tc_put(&c, "sub\\up.bin", data), 'o');
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, "sub\\up.bin", &got), 'o');
  EXPECT_EQ(got, data);
  EXPECT_EQ(read_bytes(root / "sub" / "up.bin"), data);

  // Stopped while it serves this connection.
  ASSERT_TRUE(device.signal(SIGINT));
  int code = -1;
  ASSERT_TRUE(device.wait(20000, &code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(tc_wait_closed(&c, 5000));
  tc_close(&c);
  const std::string text = slurp(log);
  EXPECT_NE(text.find("READ_ACCOUNT "), std::string::npos) << text;
  EXPECT_NE(text.find("VANDREL_PORT " + std::to_string(port) + "\r\n"), std::string::npos) << text;
}

// The account given through a file reaches the served folder's account file;
// a file that gives no password stops the program before it serves, with
// the reason and the file named.
TEST(DeviceStandIn, takes_the_password_from_a_file) {
  temp_dir folder;
  const fs::path root = folder.path / "served";
  fs::create_directories(root);
  folder.write("password", "dev-pass\r\nignored\r\n");
  const fs::path file = folder.at("password");
  const std::uint16_t port = loopback_free_port();
  ASSERT_NE(port, 0);
  const fs::path log = folder.path / "log.txt";
  child_process device;
  ASSERT_TRUE(device.start({KVT_DEVICE_EXE, "--root", root.string(), "--port", std::to_string(port), "--login",
                            "device", "--password-file", file.string()},
                           log.string()));
  test_client c;
  ASSERT_TRUE(wait_for([&] {
    if (tc_open(&c, port, "device", "dev-pass")) return true;
    tc_close(&c);
    return false;
  })) << "no login with the file's first line: " << slurp(log);
  tc_close(&c);
  ASSERT_TRUE(device.signal(SIGINT));
  int code = -1;
  ASSERT_TRUE(device.wait(20000, &code));
  EXPECT_EQ(code, 0);
}

TEST(DeviceStandIn, a_password_file_without_a_password_is_refused) {
  struct bad_file {
    const char *name;
    const char *content;   // null: no such file
    const char *error;
  } cases[] = {
      {"missing", nullptr, "cannot read the password file "},
      {"empty", "", "holds no password on its first line"},
      {"too long", "123456789012345678901234567890123\r\n", "is longer than 32 characters"},
  };
  temp_dir folder;
  const fs::path root = folder.path / "served";
  fs::create_directories(root);
  // Free, so that a program that wrongly starts serves there and is ended by
  // the wait's bound instead of meeting another's socket.
  const std::uint16_t port = loopback_free_port();
  ASSERT_NE(port, 0);
  for (const bad_file &b : cases) {
    SCOPED_TRACE(b.name);
    if (b.content != nullptr) folder.write(b.name, b.content);
    const fs::path file = folder.at(b.name);
    const fs::path out = folder.path / (std::string(b.name) + ".out");
    EXPECT_EQ(run_process({KVT_DEVICE_EXE, "--root", root.string(), "--port", std::to_string(port), "--login", "device",
                           "--password-file", file.string()},
                          out.string(), 20000),
              2);
    const std::string text = slurp(out);
    EXPECT_EQ(text.rfind("KVT.exe: ", 0), 0u) << text;
    EXPECT_NE(text.find(b.error), std::string::npos) << text;
    EXPECT_NE(text.find(file.string()), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(root / "USER.bin")) << "no account written from a refused file";
}

TEST(DeviceStandIn, help_names_every_option) {
  temp_dir folder;
  const fs::path out = folder.path / "help.txt";
  ASSERT_EQ(run_process({KVT_DEVICE_EXE, "--help"}, out.string(), 20000), 0);
  const std::string text = slurp(out);
  for (const char *word : {"--root", "--port", "--login", "--password-file", "--password ", "--model", "USER.bin", "SIGINT"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

#endif
