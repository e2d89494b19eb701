// The check for the device application, on this test's own process.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "server/process_check.h"

namespace {

std::string own_base_name() {
  char path[1024];
  if (!plat_host_exe_path(path, sizeof path)) return {};
  std::string p = path;
  return p.substr(p.find_last_of("\\/") + 1);
}

struct ProcessCheck : testing::Test {
  std::string name = own_base_name();
  void TearDown() override { device_app_name = "KVT.exe"; }
};

TEST_F(ProcessCheck, FindsARunningExecutableByPartOfItsName) {
  ASSERT_FALSE(name.empty());
  device_app_name = name.c_str();
  EXPECT_EQ(server_check_process(nullptr), 1);
  std::string middle = name.substr(1, name.size() - 2);
  device_app_name = middle.c_str();
  EXPECT_EQ(server_check_process(nullptr), 1);
  char version[24] = "unchanged";
  EXPECT_EQ(server_check_process(version), 1);
  // Either the version of this executable, or the buffer as it was.
  EXPECT_LT(std::strlen(version), sizeof version);
}

TEST_F(ProcessCheck, NameInOtherLetterCaseOrAbsentIsNotFound) {
  std::string upper = name;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == name) GTEST_SKIP();
  device_app_name = upper.c_str();
  char version[24] = "unchanged";
  EXPECT_EQ(server_check_process(version), 0);
  EXPECT_STREQ(version, "unchanged");
  device_app_name = "no-such-program-3f9a1c.exe";
  EXPECT_EQ(server_check_process(nullptr), 0);
}

}  // namespace
