#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

std::string base_name(const std::string &path) {
  auto at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

TEST(PlatformProcess, FindsItsOwnProcessByPartOfItsName) {
  char exe[512] = {};
  ASSERT_EQ(plat_host_exe_path(exe, sizeof exe), 1);
  const std::string own = base_name(exe);
  ASSERT_NE(own.find("platform_common_tests"), std::string::npos) << exe;

  char found[512] = {};
  ASSERT_EQ(plat_find_process("platform_common_tes", found, sizeof found), 1);
  EXPECT_NE(base_name(found).find("platform_common_tes"), std::string::npos) << found;
  EXPECT_EQ(plat_find_process("platform_common_tes", nullptr, 0), 1);
  // Case-sensitive: the name in capitals matches nothing.
  EXPECT_EQ(plat_find_process("PLATFORM_COMMON_TEST", nullptr, 0), 0);
  EXPECT_EQ(plat_find_process("no_such_program_4c1d.exe", found, sizeof found), 0);
}

TEST(PlatformProcess, OwnModuleIsTheExecutableWhenLinkedIn) {
  // The tests link the library's objects into the program itself.
  char own[512] = {}, exe[512] = {};
  ASSERT_EQ(plat_own_module_path(own, sizeof own), 1);
  ASSERT_EQ(plat_host_exe_path(exe, sizeof exe), 1);
  EXPECT_STREQ(own, exe);
  char tiny[4];
  EXPECT_EQ(plat_host_exe_path(tiny, sizeof tiny), 0);
}

TEST(PlatformVersion, FileWithoutAVersionResource) {
  std::uint32_t ms = 11, ls = 22;
  EXPECT_EQ(plat_file_version("no_such_file_4c1d.dll", &ms, &ls), PLAT_VERSION_NONE);
  EXPECT_EQ(ms, 11u);
  EXPECT_EQ(ls, 22u);
}

}  // namespace
