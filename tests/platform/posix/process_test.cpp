#include "platform/platform.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::string own_exe() {
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string base_name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

TEST(PlatformProcess, FindsARunningProcessByPartOfItsName) {
  std::string base = base_name(own_exe());
  ASSERT_GT(base.size(), 4u);
  std::string part = base.substr(1, base.size() - 2);  // neither prefix nor suffix
  char path[PATH_MAX] = {};
  ASSERT_EQ(plat_find_process(part.c_str(), path, sizeof path), 1);
  // Another run of the same program may be found first; either way the name holds.
  EXPECT_NE(base_name(path).find(part), std::string::npos) << path;
  EXPECT_EQ(plat_find_process(part.c_str(), nullptr, 0), 1);
}

TEST(PlatformProcess, NameIsMatchedWithItsLetterCase) {
  std::string base = base_name(own_exe());
  std::string upper = base;
  for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  ASSERT_NE(upper, base);
  EXPECT_EQ(plat_find_process(upper.c_str(), nullptr, 0), 0);
}

TEST(PlatformProcess, AbsentNameIsNotFound) {
  char path[64] = "unchanged";
  EXPECT_EQ(plat_find_process("no_such_program_Zq81x", path, sizeof path), 0);
  EXPECT_STREQ(path, "unchanged");
}

TEST(PlatformProcess, PathThatDoesNotFitIsNotCutShort) {
  std::string base = base_name(own_exe());
  char small[4] = "abc";
  ASSERT_EQ(plat_find_process(base.c_str(), small, sizeof small), 1);
  EXPECT_STREQ(small, "");
}

}  // namespace
