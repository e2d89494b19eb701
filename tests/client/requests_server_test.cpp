// The request exports against the library's own server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "KVT_xfer.h"
#include "common/socket_io.h"
#include "server/process_check.h"
#include "support/capture_stdout.h"
#include "support/child_process.h"
#include "support/client_fixture.h"
#include "support/loopback.h"

namespace {

class Requests : public client_test {
 protected:
  void SetUp() override {
    client_test::SetUp();
    device_app_name = "no-such-device-app-5c31.exe";
  }
  void TearDown() override {
    server.stop();
    device_app_name = "KVT.exe";
    server_send_timeout = 120000;
    server_recv_timeout = 120000;
    client_test::TearDown();
  }
};

}  // namespace

TEST_F(Requests, ArgumentChecksComeBeforeAnySession) {
  serve();
  std::string long256(256, 'p'), long33(33, 'u');
  struct row {
    const char *name;
    bool (*call)(const std::string &, const std::string &);
    error_code code;
  } rows[] = {
      {"write null", [](const std::string &, const std::string &) { return client_write(nullptr) == 0; }, 2},
      {"delete 256", [](const std::string &p, const std::string &) { return client_delete(p.c_str()) == 0; }, 3},
      {"user login 33", [](const std::string &, const std::string &u) { return client_user(u.c_str(), "x") == 0; }, 3},
      {"user password 33",
       [](const std::string &, const std::string &u) { return client_user("x", u.c_str()) == 0; }, 3},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    capture_stdout out;
    EXPECT_TRUE(r.call(long256, long33));
    EXPECT_EQ(client_error(), r.code);
    EXPECT_EQ(out.finish(), "");   // no trace: no session was opened
  }
}

TEST_F(Requests, ItemRepliesOfTheServer) {
  serve();
  struct row {
    const char *name;
    int (*call)();
    int result;
    error_code code;
  } rows[] = {
      {"unknown item", [] { return client_write("NOPE"); }, 0, 0x010A0017},
      {"TIMEOUT without value", [] { return client_write("TIMEOUT"); }, 0, 0x010F000E},
      {"CNG as a write, no app", [] { return client_write("CNG"); }, 0, 0x010E0016},
      {"CNG, no app", [] { return client_cng(); }, 0, 0x01060016},
      {"SSL, no app", [] { return client_write("SSL"); }, 0, 0x010A0016},
      {"modelcode, null word", [] { return client_modelcode(nullptr); }, 1, 0x010A0016},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.call(), r.result);
    EXPECT_EQ(client_error(), r.code);   // success leaves the last failure
  }
}

TEST_F(Requests, VersionIsNoItemButVersion2IsTheInventory) {
  serve();
  EXPECT_EQ(client_version(), nullptr);
  EXPECT_EQ(client_error(), 0x010F0017u);
  char *text = client_version2();
  ASSERT_NE(text, nullptr);
  std::string inventory = text;
  ASSERT_GE(inventory.size(), 2u);
  EXPECT_EQ(inventory.front(), '{');
  EXPECT_EQ(inventory.back(), '}');
  EXPECT_EQ(client_version_free(), 1);
}

TEST_F(Requests, ModelCodeTellsTheServersModel) {
  std::uint32_t code = 0;
  serve();
  EXPECT_EQ(client_modelcode(&code), 1);
  EXPECT_EQ(code, 1u);   // no model configured
  server.stop();
  // A client without a model may still ask before the model step.
  serve("KVT4-A2");
  EXPECT_EQ(client_modelcode(&code), 1);
  EXPECT_EQ(code, 5u);
}

TEST_F(Requests, ServerTimeouts) {
  serve();
  error_code before = client_error();
  capture_stdout out;
  EXPECT_EQ(client_set_srv_tout(0, 0), 0);
  EXPECT_EQ(out.finish(), "");   // no session
  EXPECT_EQ(client_error(), before);

  EXPECT_EQ(client_set_srv_tout(0, 30000), 1);
  EXPECT_EQ(server_send_timeout.load(), 30000);
  EXPECT_EQ(server_recv_timeout.load(), 30000);
}

TEST_F(Requests, DeleteFilesDirectoriesAndTheWholeRoot) {
  write_bytes(root / "a.txt", pattern_bytes(10));
  write_bytes(root / "sub" / "deep" / "b.bin", pattern_bytes(100));
  write_bytes(root / "keep" / "c.bin", pattern_bytes(5));
  serve();
  EXPECT_EQ(client_delete("a.txt"), 1);
  EXPECT_FALSE(fs::exists(root / "a.txt"));
  EXPECT_EQ(client_delete("sub\\"), 1);
  EXPECT_FALSE(fs::exists(root / "sub"));
  EXPECT_EQ(client_delete("missing.txt"), 1);
  EXPECT_EQ(client_delete("..\\x"), 0);
  EXPECT_EQ(client_error(), 0x01080003u);
  EXPECT_EQ(client_delete(nullptr), 1);
  EXPECT_TRUE(fs::exists(root));
  EXPECT_EQ(files_below(root), std::vector<std::string>{"USER.bin"});
}

TEST_F(Requests, AccountChangeTakesEffectForTheNextSession) {
  serve();
  capture_stdout out;
  EXPECT_EQ(client_user("newname", "new-secret-7731"), 1);
  std::string trace = out.finish();
  EXPECT_NE(trace.find("client_user newname"), std::string::npos);
  EXPECT_EQ(trace.find("new-secret-7731"), std::string::npos);
  EXPECT_EQ(trace.find(test_password()), std::string::npos);

  // The stored settings still hold the old account.
  EXPECT_EQ(client_cng(), 0);
  EXPECT_EQ(client_error(), 0x00020005u);
  std::string dir = local.string();
  ASSERT_EQ(client_init("127.0.0.1", server.port, "newname", "new-secret-7731", dir.c_str()), 1);
  std::uint32_t code = 0;
  EXPECT_EQ(client_modelcode(&code), 1);
}

#if !defined(_WIN32)
// The device stand-in, started beside the test, counts as the running device
// application.
TEST_F(Requests, ChangeNoticeAcceptedWhileTheDeviceApplicationRuns) {
  device_app_name = "KVT.exe";
  temp_dir app_root;
  child_process device;
  ASSERT_TRUE(device.start({"./KVT.exe", "--root", app_root.str(), "--port", std::to_string(loopback_free_port())}));
  serve();
  int accepted = 0;
  for (int i = 0; i < 100 && !accepted; ++i) {   // until the stand-in shows in the process list
    accepted = client_cng();
    if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(client_write("CNG"), 1);
}
#endif
