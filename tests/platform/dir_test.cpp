/*
 * Checks directory listing through the platform layer against a small real tree: one folder, one
 * file. The fixture builds the tree under a unique name, and the tests walk it with open, next and
 * close, gathering names in a map. Paths are joined with backslashes on every platform.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "support/unique_name.h"

namespace {

// A directory that cannot be opened gives an empty map, which differs from an empty directory:
// that one still yields "." and "..".
std::map<std::string, std::uint32_t> list(const std::string &dir) {
  std::map<std::string, std::uint32_t> seen;
  plat_dir *d = plat_dir_open(dir.c_str());
  if (d == nullptr) return seen;
  char name[260];
  std::uint32_t attributes = 0xdeadbeef;
  while (plat_dir_next(d, name, sizeof name, &attributes) == 1) seen[name] = attributes;
  plat_dir_close(d);
  return seen;
}

class PlatformDir : public ::testing::Test {
protected:
  // A failed ASSERT here skips the test body, but TearDown still runs, so a half-built tree is
  // removed as well.
  void SetUp() override {
    root = unique_name("dir_");
    ASSERT_EQ(plat_mkdir(root.c_str()), 0);
    ASSERT_EQ(plat_mkdir((root + "\\child").c_str()), 0);
    std::FILE *f = plat_fopen((root + "\\file.dll").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // Contents go first, since a directory can only be removed once it is empty.
  void TearDown() override {
    plat_remove((root + "\\file.dll").c_str());
    plat_rmdir((root + "\\child").c_str());
    plat_rmdir(root.c_str());
  }
  std::string root;
};

TEST_F(PlatformDir, ListsEveryEntryWithItsAttributes) {
  // A trailing backslash on the directory name must not change the listing.
  for (const std::string &dir : {root, root + "\\"}) {
    auto seen = list(dir);
    ASSERT_EQ(seen.size(), 4u) << dir;   // ".", "..", child, file.dll
    EXPECT_TRUE(seen.count(".")) << dir;
    EXPECT_TRUE(seen.count("..")) << dir;
    ASSERT_TRUE(seen.count("child")) << dir;
    ASSERT_TRUE(seen.count("file.dll")) << dir;
    EXPECT_EQ(seen["child"] & (PLAT_ATTR_DIRECTORY | PLAT_ATTR_LINK), PLAT_ATTR_DIRECTORY);
    EXPECT_EQ(seen["."] & PLAT_ATTR_DIRECTORY, PLAT_ATTR_DIRECTORY);
    // A plain file: no directory or link bit, and never the word 0.
    EXPECT_EQ(seen["file.dll"] & (PLAT_ATTR_DIRECTORY | PLAT_ATTR_LINK), 0u);
    EXPECT_NE(seen["file.dll"], 0u);
  }
}

TEST_F(PlatformDir, EmptyAndMissingDirectories) {
  auto empty = list(root + "\\child");
  EXPECT_EQ(empty.size(), 2u);
  EXPECT_EQ(plat_dir_open((root + "\\missing").c_str()), nullptr);
  EXPECT_EQ(plat_dir_open((root + "\\file.dll").c_str()), nullptr);
}

TEST_F(PlatformDir, NameThatDoesNotFitIsPassedOver) {
  plat_dir *d = plat_dir_open(root.c_str());
  ASSERT_NE(d, nullptr);
  // "child" needs 6 bytes with its terminator, "file.dll" needs 9.
  char name[6];   // holds "child" but not "file.dll"
  std::uint32_t attributes = 0;
  std::map<std::string, int> seen;
  while (plat_dir_next(d, name, sizeof name, &attributes) == 1) seen[name]++;
  plat_dir_close(d);
  EXPECT_EQ(seen.count("child"), 1u);
  // ".", ".." and "child" remain: the long name is neither cut short nor reported.
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
