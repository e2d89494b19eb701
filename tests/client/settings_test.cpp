// The stored settings and the exports that need no device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KVT_xfer.h"
#include "client/settings.h"
#include "common/socket_io.h"

namespace {

// Every case starts from the state of a freshly loaded library.
class ClientSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    client_reset_globals();
    client_send_timeout = 120000;
    client_recv_timeout = 120000;
  }
  static int init_with(const std::string &address, const std::string &login, const std::string &password,
                       const std::string &dir) {
    return client_init(address.c_str(), 1, login.c_str(), password.c_str(), dir.c_str());
  }
};

TEST_F(ClientSettings, LengthLimitsOfTheTexts) {
  const std::string ok_dir = "d";
  const struct {
    std::string address, login, password, dir;
    int result;
  } cases[] = {
      {std::string(31, '1'), "a", "b", ok_dir, 1},
      {std::string(32, '1'), "a", "b", ok_dir, 0},
      {"127.0.0.1", std::string(32, 'l'), std::string(32, 'p'), ok_dir, 1},
      {"127.0.0.1", std::string(33, 'l'), "p", ok_dir, 0},
      {"127.0.0.1", "l", std::string(33, 'p'), ok_dir, 0},
      {"127.0.0.1", "l", "p", std::string(254, 'd') + "\\", 1},
      {"127.0.0.1", "l", "p", std::string(254, 'd'), 1},
      {"127.0.0.1", "l", "p", std::string(255, 'd'), 0},
      {"127.0.0.1", "l", "p", std::string(256, 'd'), 0},
      {"127.0.0.1", "l", "p", std::string(255, 'd') + "\\", 0},
      {"", "", "", "", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.address.size()) + "/" + std::to_string(c.login.size()) + "/" +
                 std::to_string(c.password.size()) + "/" + std::to_string(c.dir.size()));
    EXPECT_EQ(init_with(c.address, c.login, c.password, c.dir), c.result);
    std::uint32_t code = 99;
    ASSERT_EQ(client_errmsg(&code), 1);
    EXPECT_EQ(code, c.result ? 0u : 3u);
  }
}

TEST_F(ClientSettings, DirectoryGetsOneBackslash) {
  const struct { const char *given, *stored; } cases[] = {
      {"C:\\data", "C:\\data\\"}, {"C:\\data\\", "C:\\data\\"}, {"", "\\"}};
  for (const auto &c : cases) {
    ASSERT_EQ(client_init("127.0.0.1", 1, "l", "p", c.given), 1);
    EXPECT_STREQ(client_settings.local_dir, c.stored);
  }
  const std::string slash255 = std::string(254, 'x') + "\\";
  ASSERT_EQ(client_init("127.0.0.1", 1, "l", "p", slash255.c_str()), 1);
  EXPECT_EQ(std::strlen(client_settings.local_dir), 255u);
}

TEST_F(ClientSettings, NullTextsAreCodeThree) {
  EXPECT_EQ(client_init(nullptr, 1, "l", "p", "d"), 0);
  EXPECT_EQ(client_settings.last_error, 3u);
  EXPECT_EQ(client_init("a", 1, nullptr, "p", "d"), 0);
  EXPECT_EQ(client_init("a", 1, "l", nullptr, "d"), 0);
  EXPECT_EQ(client_init("a", 1, "l", "p", nullptr), 0);
  EXPECT_EQ(client_settings.last_error, 3u);
}

TEST_F(ClientSettings, RefusedInitKeepsLibraryInitialisedWithClearedConnection) {
  ASSERT_EQ(client_init_v1_1("127.0.0.1", 5000, "l", "p", "d", "KVT90-A"), 1);
  ASSERT_NE(client_settings.model, nullptr);
  EXPECT_EQ(client_init("127.0.0.1", 5000, std::string(33, 'l').c_str(), "p", "d"), 0);
  EXPECT_EQ(client_settings.initialised, 1u);
  EXPECT_STREQ(client_settings.server_address, "");
  EXPECT_EQ(client_settings.port, 0);
  EXPECT_EQ(client_settings.model, nullptr);
  EXPECT_STREQ(client_settings.local_dir, "d\\");
}

TEST_F(ClientSettings, ModelText) {
  EXPECT_EQ(client_init_v1_1("a", 1, "l", "p", "d", std::string(33, 'm').c_str()), 0);
  EXPECT_EQ(client_settings.last_error, 3u);
  EXPECT_EQ(client_settings.initialised, 1u);
  EXPECT_EQ(client_settings.model, nullptr);
  ASSERT_EQ(client_init_v1_1("a", 1, "l", "p", "d", std::string(32, 'm').c_str()), 1);
  EXPECT_STREQ(client_settings.model, std::string(32, 'm').c_str());
  ASSERT_EQ(client_init_v1_1("a", 1, "l", "p", "d", ""), 1);
  ASSERT_NE(client_settings.model, nullptr);
  EXPECT_STREQ(client_settings.model, "");
  ASSERT_EQ(client_init("a", 1, "l", "p", "d"), 1);
  EXPECT_EQ(client_settings.model, nullptr);
}

TEST_F(ClientSettings, TimeoutsBeforeTheFirstInitAreReplaced) {
  ASSERT_EQ(client_set_tout(5000, 6000), 1);
  EXPECT_EQ(client_send_timeout.load(), 5000);
  EXPECT_EQ(client_recv_timeout.load(), 6000);
  ASSERT_EQ(client_init("a", 1, "l", "p", "d"), 1);
  EXPECT_EQ(client_send_timeout.load(), 120000);
  EXPECT_EQ(client_recv_timeout.load(), 120000);
}

TEST_F(ClientSettings, TimeoutsAfterTheFirstInitSurvive) {
  ASSERT_EQ(client_init("a", 1, "l", "p", "d"), 1);
  ASSERT_EQ(client_set_tout(5000, 6000), 1);
  ASSERT_EQ(client_init("b", 2, "l", "p", "d"), 1);
  EXPECT_EQ(client_send_timeout.load(), 5000);
  EXPECT_EQ(client_recv_timeout.load(), 6000);
}

TEST_F(ClientSettings, TimeoutZeroTakesTheOtherValue) {
  const struct { std::int32_t s, r, want_s, want_r; int result; } cases[] = {
      {5000, 0, 5000, 5000, 1}, {0, 7000, 7000, 7000, 1}, {-5, 3, -5, 3, 1}, {0, 0, -5, 3, 0}};
  client_settings.last_error = 0x1234;
  for (const auto &c : cases) {
    EXPECT_EQ(client_set_tout(c.s, c.r), c.result);
    EXPECT_EQ(client_send_timeout.load(), c.want_s);
    EXPECT_EQ(client_recv_timeout.load(), c.want_r);
  }
  EXPECT_EQ(client_settings.last_error, 0x1234u);
}

TEST_F(ClientSettings, ExportsBeforeInitFailWithOne) {
  EXPECT_EQ(client_version_free(), 0);
  EXPECT_EQ(client_settings.last_error, 1u);
  client_settings.last_error = 0;
  EXPECT_EQ(client_get("x"), 0);
  EXPECT_EQ(client_settings.last_error, 1u);
  client_settings.last_error = 0;
  EXPECT_EQ(client_put("x"), 0);
  EXPECT_EQ(client_settings.last_error, 1u);
  client_settings.last_error = 0;
  EXPECT_EQ(client_cb_put("x", nullptr), 0);
  EXPECT_EQ(client_settings.last_error, 1u);
  EXPECT_EQ(client_put_abort(), 0);
}

TEST_F(ClientSettings, ErrmsgDllverAndVersionFree) {
  std::uint32_t code = 99;
  EXPECT_EQ(client_errmsg(&code), 1);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(client_errmsg(nullptr), 0);
  EXPECT_EQ(client_settings.last_error, 2u);
  EXPECT_EQ(client_dllver(nullptr), 0);
  char version[24] = {};
  EXPECT_EQ(client_dllver(version), 1);
#if defined(_WIN32)
  // A Windows test program that holds the library's objects itself carries no
  // version resource of its own: the buffer is then left as it was.
  EXPECT_THAT(std::string(version), ::testing::AnyOf("", "1.2.0.3"));
#else
  EXPECT_STREQ(version, "1.2.0.3");   // the library's version record is in this program too
#endif
  ASSERT_EQ(client_init("a", 1, "l", "p", "d"), 1);
  EXPECT_EQ(client_version_free(), 1);
}

TEST_F(ClientSettings, GetChecksItsPathBeforeAnySession) {
  ASSERT_EQ(client_init("127.0.0.1", 1, "l", "p", "d"), 1);
  EXPECT_EQ(client_get(nullptr), 0);
  EXPECT_EQ(client_settings.last_error, 2u);
  EXPECT_EQ(client_get(std::string(256, 'r').c_str()), 0);
  EXPECT_EQ(client_settings.last_error, 3u);
}

}  // namespace
