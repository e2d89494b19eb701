// The path rules on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/files.h"
#include "support/temp_dir.h"

#include "server/paths.h"

namespace {

struct path_case {
  std::string part;
  bool served;
};

class PathRules : public ::testing::TestWithParam<path_case> {};

}  // namespace

TEST_P(PathRules, decides_and_builds) {
  const path_case &pc = GetParam();
  char fpass[256];
  const int r = server_build_path("R:\\root\\", reinterpret_cast<const std::uint8_t *>(pc.part.data()),
                                  static_cast<std::uint32_t>(pc.part.size()), fpass);
  EXPECT_EQ(r == 1, pc.served);
  EXPECT_EQ(std::string(fpass), pc.served ? "R:\\root\\" + pc.part : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathRules,
    ::testing::Values(path_case{"a.bin", true}, path_case{"x\\y\\z.bin", true}, path_case{"..a", true},
                      path_case{"a..", true}, path_case{"a..b\\c", true}, path_case{"...", true},
                      path_case{".\\a", true}, path_case{"a\\.\\b", true}, path_case{"a/b", true},
                      path_case{"", false}, path_case{"..", false}, path_case{"..\\a", false},
                      path_case{"../a", false}, path_case{"a\\..", false}, path_case{"a/..", false},
                      path_case{"a\\..\\b", false}, path_case{"a/../b", false}, path_case{"a\\../b", false},
                      path_case{"a/..\\b", false}, path_case{"a\\b\\..\\..\\..\\c", false},
                      path_case{std::string("\0", 1), false}, path_case{std::string("\0a", 2), false},
                      path_case{std::string("a\0", 2), false}, path_case{std::string("a\0b", 3), false},
                      path_case{std::string("..\0", 3), false}));

TEST(PathLimits, root_and_part_stay_below_256_bytes) {
  const std::string root = "R:\\root\\";   // 8 bytes
  char fpass[256];
  const std::string ok(247, 'p');
  const std::string too_long(248, 'p');
  EXPECT_EQ(server_build_path(root.c_str(), reinterpret_cast<const std::uint8_t *>(ok.data()), 247, fpass), 1);
  EXPECT_EQ(std::string(fpass).size(), 255u);
  EXPECT_EQ(server_build_path(root.c_str(), reinterpret_cast<const std::uint8_t *>(too_long.data()), 248, fpass), 0);
}

TEST(PathLimits, nothing_is_served_without_a_root) {
  char fpass[256];
  EXPECT_EQ(server_build_path("", reinterpret_cast<const std::uint8_t *>("a.bin"), 5, fpass), 0);
}

// The longest served path whose last name is one character: its temporary
// file sits in the same folder and its path still fits in 259 characters.
TEST(PathLimits, the_temporary_file_of_the_longest_path_sits_beside_it) {
  temp_dir dir;
  ASSERT_TRUE(dir.ok());
  const std::string root = dir.lib() + "\\";
  ASSERT_LT(root.size(), 150u);
  const std::string folder(255 - root.size() - 2, 'd');
  const std::string part = folder + "\\f";
  char fpass[256];
  ASSERT_EQ(server_build_path(root.c_str(), reinterpret_cast<const std::uint8_t *>(part.data()),
                              static_cast<std::uint32_t>(part.size()), fpass),
            1);
  ASSERT_EQ(std::strlen(fpass), 255u);
  ASSERT_EQ(make_parent_dirs(fpass), 1);
  temp_file temp;
  ASSERT_EQ(temp_file_create(&temp, fpass), 1);
  const std::string made = temp.path;
  EXPECT_LE(made.size(), 259u);
  EXPECT_EQ(made.substr(0, root.size() + folder.size() + 1), root + folder + "\\");
  EXPECT_EQ(made.find('\\', root.size() + folder.size() + 1), std::string::npos);
  EXPECT_EQ(temp_file_write(&temp, 3, "abc"), 1);
  EXPECT_EQ(temp_file_commit(&temp, fpass), 1);
  EXPECT_TRUE(dir.exists(folder + "/f"));
  EXPECT_EQ(dir.read(folder + "/f"), "abc");
}
