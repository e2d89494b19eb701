// The trace lines of the client's roads, as a host's console shows them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "KVT_xfer.h"
#include "support/capture_stdout.h"
#include "support/client_fixture.h"
#include "support/loopback.h"

namespace {

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(text.substr(from, at - from));
  return out;
}

// true when `want` appears in `lines` in this order (other lines between).
bool in_order(const std::vector<std::string> &lines, const std::vector<std::string> &want) {
  std::size_t k = 0;
  for (const auto &l : lines)
    if (k < want.size() && l == want[k]) ++k;
  return k == want.size();
}

bool has(const std::vector<std::string> &lines, const std::string &l) {
  for (const auto &x : lines)
    if (x == l) return true;
  return false;
}

class ClientTrace : public client_test {
 protected:
  std::string local_text() const { return local.string() + "\\"; }
  void SetUp() override {
    client_test::SetUp();
    write_bytes(root / "f.bin", pattern_bytes(100));
  }
};

TEST_F(ClientTrace, DownloadWithoutAndWithModel) {
  for (const char *model : {static_cast<const char *>(nullptr), "KVT90-A"}) {
    ASSERT_TRUE(server.start(root, test_login(), test_password(), model));
    ASSERT_EQ(init_client(server.port, local, model), 1);
    capture_stdout cap;
    ASSERT_EQ(client_get("f.bin"), 1);
    std::string text = cap.finish();
    auto lines = lines_of(text);
    std::vector<std::string> want = {"client_open", "CONNECT OK", "client_connect", "client_login"};
    if (model != nullptr) want.push_back("client_model");
    for (const char *l : {"client_get", "client_close", "TCP_CLOSE"}) want.push_back(l);
    want.insert(want.end() - 2, "GET PATH " + local_text() + "f.bin");
    EXPECT_TRUE(in_order(lines, want)) << text;
    EXPECT_EQ(has(lines, "client_model"), model != nullptr);
    EXPECT_EQ(text.find(test_password()), std::string::npos) << "the password is never traced";
    server.stop();
  }
}

TEST_F(ClientTrace, NoServer) {
  ASSERT_EQ(init_client(loopback_free_port(), local), 1);
  capture_stdout cap;
  EXPECT_EQ(client_get("f.bin"), 0);
  auto lines = lines_of(cap.finish());
  EXPECT_TRUE(in_order(lines, {"client_open", "CONNECT ERROR", "client_Errclose", "TCP_CLOSE"}));
  EXPECT_FALSE(has(lines, "client_get"));
}

TEST_F(ClientTrace, SingleUploadAndTree) {
  ASSERT_TRUE(server.start(root, test_login(), test_password()));
  ASSERT_EQ(init_client(server.port, local), 1);
  write_bytes(local / "a.bin", pattern_bytes(100));
  {
    capture_stdout cap;
    ASSERT_EQ(client_put("a.bin"), 1);
    auto lines = lines_of(cap.finish());
    EXPECT_TRUE(in_order(lines, {"client_open", "client_login", "client_put", "GET PATH " + local_text() + "a.bin",
                                 "client_close", "TCP_CLOSE"}));
  }
  {
    capture_stdout cap;
    ASSERT_EQ(client_put(nullptr), 1);
    auto lines = lines_of(cap.finish());
    EXPECT_TRUE(in_order(lines, {"client_put", "PUT_DATA a.bin", "THREAD2 0", "client_close"}));
    EXPECT_TRUE(has(lines, "PUT PATH " + local_text() + "a.bin"));
  }
}

// A remote name goes into the trace as a value: its line end is written
// escaped and never starts a line of its own.
TEST_F(ClientTrace, NameWithALineEndStaysOnItsLine) {
  const std::string name = "n\r\nCHANGE NOTICE 99\x01";
  const std::string traced = "n\\x0d\\x0aCHANGE NOTICE 99\\x01";
  write_bytes(root / name, pattern_bytes(10));
  write_bytes(local / ("up" + name), pattern_bytes(20));
  if (!fs::exists(root / name) || !fs::exists(local / ("up" + name)))
    GTEST_SKIP() << "no such file name on this file system";
  ASSERT_TRUE(server.start(root, test_login(), test_password()));
  ASSERT_EQ(init_client(server.port, local), 1);
  capture_stdout cap;
  ASSERT_EQ(client_get(name.c_str()), 1);
  ASSERT_EQ(client_put(("up" + name).c_str()), 1);
  const std::string text = cap.finish();
  auto lines = lines_of(text);
  EXPECT_TRUE(has(lines, "GET PATH " + local_text() + traced)) << text;
  EXPECT_TRUE(has(lines, "GET PATH " + local_text() + "up" + traced)) << text;
  EXPECT_EQ(text.find("\r\nCHANGE NOTICE"), std::string::npos) << text;
}

}  // namespace
