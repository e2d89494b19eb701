// Single-file uploads, on the caller's thread and in the background.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "KVT_xfer.h"
#include "client/download.h"
#include "platform/platform.h"
#include "support/client_fixture.h"

namespace {

class ClientPut : public client_test {
 protected:
  void SetUp() override {
    client_test::SetUp();
    serve();
  }
};

TEST_F(ClientPut, SizesAroundTheBlock) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{FILE_BLOCK}, std::size_t{FILE_BLOCK} + 1}) {
    SCOPED_TRACE(size);
    auto data = pattern_bytes(size, static_cast<unsigned>(size) + 1);
    write_bytes(local / "sub" / "a.bin", data);
    ASSERT_EQ(client_put("sub\\a.bin"), 1);
    EXPECT_EQ(read_bytes(root / "sub" / "a.bin"), data);
  }
}

TEST_F(ClientPut, Failures) {
  write_bytes(tmp.path / "outside.bin", pattern_bytes(10));
  const std::string too_long(256 - local.string().size() - 1, 'n');
  const struct { std::string path; error_code code; } cases[] = {
      {"missing.bin", 0x00040012},
      {too_long, 3},
      {"..\\outside.bin", 0x00040003},   // refused before anything is sent
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(client_put(c.path.c_str()), 0);
    EXPECT_EQ(client_error(), c.code);
  }
  // The empty path names the local directory itself: the size query or the
  // device's refusal of an empty remote path ends it.
  EXPECT_EQ(client_put(""), 0);
  EXPECT_THAT(client_error(), ::testing::AnyOf(0x00040012u, 0x01040003u));
}

TEST_F(ClientPut, BackgroundReportsStartAndEnd) {
  write_bytes(local / "a.bin", pattern_bytes(4096, 5));
  ASSERT_EQ(client_cb_put("a.bin", record_report), 1);
  ASSERT_TRUE(reports().wait_final());
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 3}));
  EXPECT_EQ(read_bytes(root / "a.bin"), pattern_bytes(4096, 5));

  reset_reports();
  ASSERT_EQ(client_cb_put("missing.bin", record_report), 1);
  ASSERT_TRUE(reports().wait_final());
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 5}));
  EXPECT_EQ(client_error(), 0x00040012u);
}

TEST_F(ClientPut, BackgroundRunKeepsItsOwnCopyOfThePath) {
  write_bytes(local / "copy.bin", pattern_bytes(123, 4));
  char *path = new char[16];
  std::strcpy(path, "copy.bin");
  ASSERT_EQ(client_cb_put(path, record_report), 1);
  std::memset(path, 'X', 15);   // the host reuses and frees its text at once
  delete[] path;
  ASSERT_TRUE(reports().wait_final());
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 3}));
  EXPECT_EQ(read_bytes(root / "copy.bin"), pattern_bytes(123, 4));
}

}  // namespace

namespace {

// A name with a ".." component would leave the local folder (a download
// would write outside it, an upload would send what lies outside it): the
// client refuses it before it connects, with the request's class and 3.
// Nothing it does may upset the host's own sockets either (the listener
// here).
class ClientParentStep : public client_test {};

TEST_F(ClientParentStep, RefusedBeforeConnecting) {
  enum class call { get, put, cb_put };
  const struct { call how; const char *path; error_code code; } cases[] = {
      {call::get, "..\\escaped.bin", 0x00030003},
      {call::get, "a\\..\\..\\escaped.bin", 0x00030003},
      {call::get, "a/../../escaped.bin", 0x00030003},
      {call::get, "..", 0x00030003},
      {call::put, "..\\outside.bin", 0x00040003},
      {call::put, "a/../../outside.bin", 0x00040003},
      {call::put, "..\\", 0x00040003},              // tree road
      {call::put, "a\\..\\..\\", 0x00040003},
      {call::cb_put, "..\\outside.bin", 0x00040003},
      {call::cb_put, "..\\", 0x00040003},
  };
  write_bytes(tmp.path / "outside.bin", pattern_bytes(10));
  fs::create_directories(local / "a");
  // A port that takes connections but never answers: a client that
  // connected would show as a pending connection.
  fake_server listener;
  ASSERT_TRUE(listener.listen());
  ASSERT_EQ(init_client(listener.port, local), 1);
  client_set_tout(1000, 1000);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    reset_reports();
    if (c.how == call::get) {
      EXPECT_EQ(client_get(c.path), 0);
    } else if (c.how == call::put) {
      EXPECT_EQ(client_put(c.path), 0);
    }
    if (c.how == call::cb_put) {
      // Refused like a call before client_init: no run, no report.
      EXPECT_EQ(client_cb_put(c.path, record_report), 0);
      EXPECT_TRUE(reports().snapshot().empty());
    }
    EXPECT_EQ(client_error(), c.code);
    EXPECT_EQ(plat_wait_readable(listener.listener, 0, 0), PLAT_WAIT_TIMEOUT);
  }
  EXPECT_FALSE(fs::exists(tmp.path / "escaped.bin"));
  EXPECT_EQ(read_bytes(tmp.path / "outside.bin"), pattern_bytes(10));
}

}  // namespace
