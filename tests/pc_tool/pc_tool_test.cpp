// kvt's request commands, end to end: exit status, what they print, and what
// they change on the device.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/client_fixture.h"
#include "common/socket_io.h"
#include "server/process_check.h"
#include "support/child_process.h"

namespace {

// The server runs inside the test process and kvt as a child process. Tests can therefore compare
// kvt's output with the server's own variables and with the files below root.
class PcTool : public ::testing::Test {
 protected:
  temp_dir root, local, scratch;
  test_server server;

  void SetUp() override {
    // A name that no running process should have, so the outcome of "cng" does not depend on what
    // else runs on the machine.
    device_app_name = "no-such-device-app-9e20.exe";
    ASSERT_TRUE(server.start(root.path, test_login(), test_password()));
    // Kept in scratch, apart from the served folder, because tests compare the full file list
    // below root.
    password_file = scratch.path / "pw";
    std::ofstream(password_file) << test_password() << "\n";
  }
  // These variables belong to the whole process and outlive the fixture. The "server-timeouts"
  // command changes two of them, so they are put back for the next test once the server has
  // stopped.
  void TearDown() override {
    server.stop();
    device_app_name = "KVT.exe";
    server_send_timeout = 120000;
    server_recv_timeout = 120000;
  }

  fs::path password_file;
  std::string output;

  // Runs kvt with the connection options and `args` (words split at spaces);
  // returns its exit status, -1 when it had to be killed.
  int kvt(const std::string &args, const std::string &login = test_login(), const fs::path *pw = nullptr) {
    fs::path out = scratch.path / "out";
    // The -v option brings the library's trace lines into the output; tests search these for
    // "client_open" to tell whether a session was tried.
    std::vector<std::string> argv = {"./kvt", "-v", "-p", std::to_string(server.port), "-l", login,
                                     "--password-file", (pw != nullptr ? *pw : password_file).string(),
                                     "-d", local.str()};
    // There is no quoting, so an argument that holds a space, such as a path, would arrive as two
    // words.
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    const int status = run_process(argv, out.string(), 30000);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    output = text.str();
    return status;
  }
};

}  // namespace

// The long login has 33 characters. Exit status 2 stands for a command line mistake, while a
// request that fails ends with 1.
TEST_F(PcTool, CommandLineMistakesExitWith2AndSendNothing) {
  for (const char *args : {"delete", "server-timeouts 0 0", "server-timeouts 10", "write", "user",
                           "user 012345678901234567890123456789012", "cng extra", "frobnicate"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(kvt(args), 2);
    EXPECT_EQ(output.find("client_open"), std::string::npos);
  }
}

TEST_F(PcTool, ItemsAndInventory) {
  EXPECT_EQ(kvt("modelcode"), 0);
  EXPECT_NE(output.find("model code 1: no model to check"), std::string::npos);

  EXPECT_EQ(kvt("versions"), 0);
  EXPECT_NE(output.find("FILE"), std::string::npos);
  EXPECT_NE(output.find("VERSION"), std::string::npos);

  // A send time of 0 does not stay 0: with "0 30000" both variables end at 30000, so the send time
  // takes the receive value.
  EXPECT_EQ(kvt("server-timeouts 0 30000"), 0);
  EXPECT_EQ(server_send_timeout.load(), 30000);
  EXPECT_EQ(server_recv_timeout.load(), 30000);

  EXPECT_EQ(kvt("cng"), 1);   // no device application runs
  EXPECT_NE(output.find("0x01060016"), std::string::npos);
  // The item name is judged by the device, not by kvt: the code carries the device mark 01, stage
  // 0A (item write) and reason 0x17 (unknown item).
  EXPECT_EQ(kvt("write NOPE"), 1);
  EXPECT_NE(output.find("0x010A0017"), std::string::npos);
}

TEST_F(PcTool, DeleteNamesATargetOrAll) {
  write_bytes(root.path / "a.txt", pattern_bytes(3));
  write_bytes(root.path / "d" / "b.txt", pattern_bytes(3));
  write_bytes(root.path / "e" / "c.txt", pattern_bytes(3));
  EXPECT_EQ(kvt("delete a.txt"), 0);
  // The trailing slash names a folder, and the files in it go with it.
  EXPECT_EQ(kvt("delete d/"), 0);
  EXPECT_EQ(files_below(root.path), (std::vector<std::string>{"USER.bin", "e/c.txt"}));
  // The account file USER.bin lies in the served folder but survives even a delete of everything.
  EXPECT_EQ(kvt("delete --all"), 0);
  EXPECT_EQ(files_below(root.path), std::vector<std::string>{"USER.bin"});
}

// Since kvt runs with -v here, the search for both passwords covers the trace lines too.
TEST_F(PcTool, AccountChangeNeverShowsThePassword) {
  fs::path new_pw = scratch.path / "new";
  std::ofstream(new_pw) << "Zq7-new-secret\n";
  EXPECT_EQ(kvt("user fresh --new-password-file " + new_pw.string()), 0);
  EXPECT_EQ(output.find("Zq7-new-secret"), std::string::npos);
  EXPECT_EQ(output.find(test_password()), std::string::npos);

  EXPECT_EQ(kvt("modelcode"), 1);   // the old account no longer logs in
  // A refused login shows up as a closed connection at the login stage, without the device mark.
  EXPECT_NE(output.find("0x00020005"), std::string::npos);
  EXPECT_EQ(kvt("modelcode", "fresh", &new_pw), 0);
}
