// kvt's commands, end to end: exit status, what they print, and what they
// change on the device; against the library's server, and against scripted
// devices for what a real one does not send.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cipher/cbc.h"
#include "cipher/derive.h"
#include "common/socket_io.h"
#include "server/process_check.h"
#include "support/child_process.h"
#include "support/client_fixture.h"
#include "support/numbered.h"

namespace {

// kvt's command line for the device on `port` with the test account and
// `args`; its password file goes into `scratch`.
std::vector<std::string> kvt_argv(std::uint16_t port, const fs::path &local, const fs::path &scratch,
                                  const std::string &args, const std::string &login = test_login(),
                                  const fs::path *pw = nullptr) {
  fs::path password_file = scratch / "pw";
  if (pw == nullptr) std::ofstream(password_file) << test_password() << "\n";
  std::vector<std::string> argv = {"./kvt", "-p", std::to_string(port), "-l", login, "--password-file",
                                   (pw != nullptr ? *pw : password_file).string(), "-d", local.string()};
  // Words split at spaces: no shell stands between the test and kvt.
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  return argv;
}

std::string read_text(const fs::path &file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs kvt as above; returns its exit status, with what it wrote to both
// streams in `output`.
int run_kvt(std::uint16_t port, const fs::path &local, const fs::path &scratch, const std::string &args,
            std::string *output, const std::string &login = test_login(), const fs::path *pw = nullptr) {
  const fs::path out = scratch / "out";
  const int status = run_process(kvt_argv(port, local, scratch, args, login, pw), out.string(), 30000);
  *output = read_text(out);
  return status;
}

class PcTool : public ::testing::Test {
 protected:
  temp_dir root, local, scratch;
  test_server server;

  void SetUp() override {
    device_app_name = "no-such-device-app-9e20.exe";
    ASSERT_TRUE(server.start(root.path, test_login(), test_password()));
  }
  void TearDown() override {
    server.stop();
    device_app_name = "KVT.exe";
    server_send_timeout = 120000;
    server_recv_timeout = 120000;
  }

  std::string output;

  // kvt with the library's trace lines on its standard output.
  int kvt(const std::string &args, const std::string &login = test_login(), const fs::path *pw = nullptr) {
    return run_kvt(server.port, local.path, scratch.path, "-v " + args, &output, login, pw);
  }
};

}  // namespace

TEST_F(PcTool, CommandLineMistakesExitWith2AndSendNothing) {
  for (const char *args : {"delete", "delete a.txt --all", "server-timeouts 0 0", "server-timeouts 10",
                           "server-timeouts 10 x", "server-timeouts -1 10", "write", "user",
                           "user 012345678901234567890123456789012", "cng extra", "frobnicate", "", "get",
                           "get a b", "put a b", "modelcode x", "versions x", "write a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(kvt(args), 2);
    EXPECT_EQ(output.find("client_open"), std::string::npos);
  }
}

TEST_F(PcTool, HelpShowsEveryCommandWithItsArguments) {
  EXPECT_EQ(kvt("--help"), 0);
  for (const char *usage : {"put [PATH]", "get REMOTE", "delete TARGET | --all", "cng", "write ITEM", "modelcode",
                            "versions", "server-timeouts SEND_MS RECV_MS", "user NEW_LOGIN"}) {
    SCOPED_TRACE(usage);
    EXPECT_NE(output.find(std::string("kvt [options] ") + usage), std::string::npos);
    EXPECT_NE(output.find(std::string("\n  ") + usage), std::string::npos);
  }
  EXPECT_EQ(output.find("client_open"), std::string::npos);
}

TEST_F(PcTool, ItemsAndInventory) {
  EXPECT_EQ(kvt("modelcode"), 0);
  EXPECT_NE(output.find("model code 1: no model to check"), std::string::npos);

  EXPECT_EQ(kvt("versions"), 0);
  EXPECT_NE(output.find("FILE"), std::string::npos);
  EXPECT_NE(output.find("VERSION"), std::string::npos);

  EXPECT_EQ(kvt("server-timeouts 0 30000"), 0);
  EXPECT_EQ(server_send_timeout.load(), 30000);
  EXPECT_EQ(server_recv_timeout.load(), 30000);

  EXPECT_EQ(kvt("cng"), 1);   // no device application runs
  EXPECT_NE(output.find("0x01060016"), std::string::npos);
  EXPECT_EQ(kvt("write NOPE"), 1);
  EXPECT_NE(output.find("0x010A0017"), std::string::npos);
}

TEST_F(PcTool, PutAndGetMoveFilesBothWays) {
  write_bytes(local.path / "one.bin", pattern_bytes(1000, 1));
  write_bytes(local.path / "tree" / "a.bin", pattern_bytes(20000, 2));
  write_bytes(local.path / "tree" / "sub" / "b.bin", pattern_bytes(300, 3));

  EXPECT_EQ(kvt("put one.bin"), 0);
  EXPECT_NE(output.find("kvt: sent 1 file, 0.0 MB"), std::string::npos) << output;
  EXPECT_EQ(kvt("put tree/"), 0);
  EXPECT_NE(output.find("kvt: sent 2 files, 0.0 MB"), std::string::npos) << output;
  EXPECT_EQ(files_below(root.path), (std::vector<std::string>{"USER.bin", "one.bin", "tree/a.bin", "tree/sub/b.bin"}));
  EXPECT_EQ(read_bytes(root.path / "tree" / "sub" / "b.bin"), pattern_bytes(300, 3));

  write_bytes(root.path / "back" / "c.bin", pattern_bytes(5000, 4));
  EXPECT_EQ(kvt("get back/c.bin"), 0);
  EXPECT_NE(output.find("kvt: received back\\c.bin"), std::string::npos) << output;
  EXPECT_EQ(read_bytes(local.path / "back" / "c.bin"), pattern_bytes(5000, 4));

  EXPECT_EQ(kvt("get back/none.bin"), 1);
  EXPECT_NE(output.find("0x01030012"), std::string::npos);
}

TEST_F(PcTool, DeleteNamesATargetOrAll) {
  write_bytes(root.path / "a.txt", pattern_bytes(3));
  write_bytes(root.path / "d" / "b.txt", pattern_bytes(3));
  write_bytes(root.path / "e" / "c.txt", pattern_bytes(3));
  EXPECT_EQ(kvt("delete a.txt"), 0);
  EXPECT_EQ(kvt("delete d/"), 0);
  EXPECT_EQ(files_below(root.path), (std::vector<std::string>{"USER.bin", "e/c.txt"}));
  EXPECT_EQ(kvt("delete --all"), 0);
  EXPECT_EQ(files_below(root.path), std::vector<std::string>{"USER.bin"});
}

TEST_F(PcTool, AccountChangeNeverShowsThePassword) {
  fs::path new_pw = scratch.path / "new";
  std::ofstream(new_pw) << "Zq7-new-secret\n";
  EXPECT_EQ(kvt("user fresh --new-password-file " + new_pw.string()), 0);
  EXPECT_EQ(output.find("Zq7-new-secret"), std::string::npos);
  EXPECT_EQ(output.find(test_password()), std::string::npos);

  EXPECT_EQ(kvt("modelcode"), 1);   // the old account no longer logs in
  EXPECT_NE(output.find("0x00020005"), std::string::npos);
  EXPECT_EQ(kvt("modelcode", "fresh", &new_pw), 0);
}

namespace {

bool reply_ok(connection_context *xp, const std::string &part1) {
  error_code e = 0;
  packet_header *h = header_of(&xp->s_pac);
  h->len1 = static_cast<std::uint32_t>(part1.size());
  h->len2 = 0;
  if (packet_buffer_reserve(&xp->s_pac, padded(part1.size()), 0, &e) != 1) return false;
  if (!part1.empty()) std::memcpy(xp->s_pac.part1, part1.data(), part1.size());
  return send_ok_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e) == 1;
}

// A device that answers the one request of a session with 'o' and `text` as
// part 1, and records the item it was asked for.
struct text_device {
  fake_server fake;
  std::string asked;

  bool start(const std::string &text) {
    if (!fake.listen()) return false;
    fake.run([this, text](connection_context *xp) {
      if (!fake_recv_request(xp)) return;
      packet_header *h = header_of(&xp->r_pac);
      asked.assign(reinterpret_cast<const char *>(xp->r_pac.part1), h->len1);
      reply_ok(xp, text);
    });
    return true;
  }
};

const char model[] = "KVT90-A";

// A device that confirms the model, but only after `meanwhile` has run, and
// then accepts every upload of small files; counts the uploads.
struct upload_device {
  fake_server fake;
  std::atomic<int> uploads{0};

  bool start(std::function<void()> meanwhile) {
    if (!fake.listen()) return false;
    fake.run([this, meanwhile](connection_context *xp) {
      if (!fake_recv_request(xp) || header_of(&xp->r_pac)->letter != 'M') return;
      meanwhile();
      if (!reply_ok(xp, "")) return;
      // The confirmed model takes part in the session's initial vector.
      xor_fold(xp->cip.challenge, 16, model, 32);
      std::memset(xp->cip.running_iv, 0, 16);
      std::uint8_t block[16];
      std::memcpy(block, xp->cip.challenge, 16);
      cbc_encrypt(block, &xp->cip.session_key, xp->cip.running_iv, 16, xp->cip.session_iv);
      while (fake_recv_request(xp) && header_of(&xp->r_pac)->letter == 'P') {
        ++uploads;
        if (!reply_ok(xp, "")) return;
      }
    });
    return true;
  }
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Control bytes in the device's inventory are shown as \xNN, so that a file
// name cannot put a line of its own into kvt's output.
TEST(PcToolScriptedDevice, VersionListShowsControlBytesEscaped) {
  struct row {
    const char *name, *version;
    const char *shown_name, *shown_version;
  } rows[] = {
      {"a.dll\r\nkvt: sent 9 files", "1.2.0.3", "a.dll\\x0d\\x0akvt: sent 9 files", "1.2.0.3"},
      {"KVT.exe", "2.0\x1b[2J", "KVT.exe", "2.0\\x1b[2J"},
      {"t\tb\x7f\x01.exe", "0.0.0.0", "t\\x09b\\x7f\\x01.exe", "0.0.0.0"},
      {"caf\xc3\xa9.dll", "1.0.0.0", "caf\xc3\xa9.dll", "1.0.0.0"},   // bytes above 0x7f stay as they are
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.shown_name);
    temp_dir local, scratch;
    text_device device;
    ASSERT_TRUE(device.start(std::string("{\"") + r.name + "\":\"" + r.version + "\"}"));
    std::string output;
    EXPECT_EQ(run_kvt(device.fake.port, local.path, scratch.path, "versions", &output), 0);
    device.fake.join();
    EXPECT_EQ(device.asked, "VERSION2");
    EXPECT_EQ(output.find_first_of("\r\x1b\x7f\x01\t"), std::string::npos) << output;
    std::vector<std::string> lines = lines_of(output);
    EXPECT_EQ(lines.size(), 2u) << output;
    if (lines.size() == 2) {
      EXPECT_EQ(lines[1], std::string(r.shown_name) + "  " + r.shown_version);
    }
  }
}

// The bar counts the tree before the upload starts; files that come or go
// before the walk reaches them must not make it run past its end, and the
// final line says what was sent.
TEST(PcToolScriptedDevice, TreeUploadReportsTheFilesReallySent) {
  struct row {
    int before, added, removed;
  } rows[] = {{2, 2, 0}, {4, 0, 2}, {0, 3, 0}};
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.before << " +" << r.added << " -" << r.removed);
    temp_dir local, scratch;
    fs::path tree = local.path / "t";
    fs::create_directories(tree);
    for (int i = 0; i < r.before; ++i) write_bytes(tree / numbered("f", i), pattern_bytes(100));
    upload_device device;
    ASSERT_TRUE(device.start([&] {
      for (int i = 0; i < r.added; ++i) write_bytes(tree / numbered("g", i), pattern_bytes(100));
      for (int i = 0; i < r.removed; ++i) fs::remove(tree / numbered("f", i));
    }));
    std::string output;
    EXPECT_EQ(run_kvt(device.fake.port, local.path, scratch.path, "-m " + std::string(model) + " put t/", &output), 0) << output;
    device.fake.join();
    const int sent = r.before + r.added - r.removed;
    EXPECT_EQ(device.uploads.load(), sent);
    std::string files = std::to_string(sent) + " file" + (sent == 1 ? "" : "s");
    EXPECT_NE(output.find("kvt: sent " + files + " in"), std::string::npos) << output;
    EXPECT_NE(output.find("(" + std::to_string(r.before) + " counted before the start)"), std::string::npos);
    // Every state of the bar shows at most as many files done as in all.
    for (std::size_t at = output.find("] "); at != std::string::npos; at = output.find("] ", at + 1)) {
      unsigned done = 0, total = 0;
      ASSERT_EQ(std::sscanf(output.c_str() + at, "] %u/%u files", &done, &total), 2) << output;
      EXPECT_LE(done, total) << output;
    }
    std::string last_bar = "] " + std::to_string(sent) + "/" + std::to_string(sent) + " files";
    EXPECT_NE(output.find(last_bar), std::string::npos) << output;
  }
}

// A download stopped by SIGINT or SIGTERM ends the transfer, leaves the old
// copy alone with nothing beside it, says so and exits with the signal's
// status.
TEST(PcToolScriptedDevice, AnInterruptedDownloadLeavesTheFolderAsItWas) {
  const struct {
    int sig, status;
  } rows[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.sig);
    temp_dir local, scratch;
    write_bytes(local.path / "f.bin", pattern_bytes(1000, 1));
    stalling_device device;
    ASSERT_TRUE(device.start());
    child_process kvt;
    ASSERT_TRUE(kvt.start(kvt_argv(device.fake.port, local.path, scratch.path, "get f.bin"), (scratch.path / "out").string()));
    ASSERT_TRUE(device.wait_sent()) << "the device never sent the first part of the file";
    ASSERT_TRUE(kvt.signal(r.sig));
    int status = 0;
    ASSERT_TRUE(kvt.wait(30000, &status)) << "kvt did not end after the signal";
    device.fake.join();
    EXPECT_EQ(status, r.status);
    EXPECT_TRUE(device.closed) << "kvt left the connection open";
    const std::string output = read_text(scratch.path / "out");
    EXPECT_NE(output.find("kvt: interrupted"), std::string::npos) << output;
    EXPECT_EQ(files_below(local.path), std::vector<std::string>{"f.bin"});
    EXPECT_EQ(read_bytes(local.path / "f.bin"), pattern_bytes(1000, 1));
  }
}
