// Directory listing and the platform's file system calls.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class Dir : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }

  // Every entry of the listing with its attribute word.
  std::map<std::string, std::uint32_t> list(const std::string &path) {
    std::map<std::string, std::uint32_t> entries;
    plat_dir *d = plat_dir_open(path.c_str());
    if (d == nullptr) return entries;
    char name[260];
    std::uint32_t attributes = 0;
    while (plat_dir_next(d, name, sizeof name, &attributes)) entries[name] = attributes;
    plat_dir_close(d);
    return entries;
  }

  temp_dir dir;
};

TEST_F(Dir, ListsEveryEntryWithItsAttributes) {
  dir.write("file.txt", "x");
  dir.write(".hidden", "");
  fs::create_directory(dir.at("sub"));
  for (const std::string &path : {dir.lib(""), dir.lib("") + "\\"}) {
    auto entries = list(path);
    ASSERT_EQ(entries.size(), 5u) << path;
    EXPECT_TRUE(entries.count(".") && entries.count("..")) << path;
    EXPECT_EQ(entries["."] & PLAT_ATTR_DIRECTORY, PLAT_ATTR_DIRECTORY);
    EXPECT_EQ(entries[".."] & PLAT_ATTR_DIRECTORY, PLAT_ATTR_DIRECTORY);
    EXPECT_EQ(entries["sub"] & PLAT_ATTR_DIRECTORY, PLAT_ATTR_DIRECTORY);
    for (const char *file : {"file.txt", ".hidden"}) {
      EXPECT_EQ(entries[file] & PLAT_ATTR_DIRECTORY, 0u) << file;
#if !defined(_WIN32)
      EXPECT_EQ(entries[file], PLAT_ATTR_NORMAL) << file;
      EXPECT_EQ(entries["sub"], PLAT_ATTR_DIRECTORY);
#endif
    }
  }
}

TEST_F(Dir, ListingOfAMissingDirectoryOrAFileFails) {
  dir.write("file.txt", "x");
  EXPECT_EQ(plat_dir_open(dir.lib("missing").c_str()), nullptr);
  EXPECT_EQ(plat_dir_open(dir.lib("file.txt").c_str()), nullptr);
}

TEST_F(Dir, NameThatDoesNotFitIsPassedOver) {
  dir.write("a_rather_long_name.txt", "x");
  dir.write("b.txt", "x");
  plat_dir *d = plat_dir_open(dir.lib("").c_str());
  ASSERT_NE(d, nullptr);
  char name[8];
  std::uint32_t attributes = 0;
  std::map<std::string, std::uint32_t> seen;
  while (plat_dir_next(d, name, sizeof name, &attributes)) seen[name] = attributes;
  plat_dir_close(d);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen.count("b.txt"));
}

#if !defined(_WIN32)
// A folder and a file, a link to each, and a link to nothing.
void make_links(temp_dir &dir) {
  fs::create_directory(dir.at("target_dir"));
  dir.write("target_dir/inside.txt", "x");
  dir.write("target.txt", "x");
  fs::create_directory_symlink(dir.at("target_dir"), dir.at("dir_link"));
  fs::create_symlink(dir.at("target.txt"), dir.at("file_link"));
  fs::create_symlink(dir.at("nowhere"), dir.at("dangling"));
}

TEST_F(Dir, LinksReportTheLinkBit) {
  make_links(dir);
  auto entries = list(dir.lib(""));
  EXPECT_EQ(entries["dir_link"], PLAT_ATTR_LINK | PLAT_ATTR_DIRECTORY);
  EXPECT_EQ(entries["file_link"], PLAT_ATTR_LINK);
  EXPECT_EQ(entries["dangling"], PLAT_ATTR_LINK);
  EXPECT_EQ(entries["target_dir"], PLAT_ATTR_DIRECTORY);
  EXPECT_EQ(entries["target.txt"], PLAT_ATTR_NORMAL);
}

TEST_F(Dir, RemovingALinkKeepsItsTarget) {
  make_links(dir);
  for (const char *link : {"dir_link", "file_link", "dangling"}) {
    EXPECT_EQ(plat_remove_link(dir.lib(link).c_str()), 0) << link;
    EXPECT_FALSE(dir.exists(link)) << link;
  }
  EXPECT_EQ(dir.read("target_dir/inside.txt"), "x");
  EXPECT_EQ(dir.read("target.txt"), "x");
}

TEST_F(Dir, DirectoryRemovalTakesALinkToADirectory) {
  fs::create_directory(dir.at("target_dir"));
  dir.write("target_dir/inside.txt", "x");
  fs::create_directory_symlink(dir.at("target_dir"), dir.at("dir_link"));
  EXPECT_EQ(plat_rmdir(dir.lib("dir_link").c_str()), 0);
  EXPECT_FALSE(dir.exists("dir_link"));
  EXPECT_EQ(dir.read("target_dir/inside.txt"), "x");
}
#endif

TEST_F(Dir, FileCallsKeepFilesAndDirectoriesApart) {
  fs::create_directory(dir.at("sub"));
  dir.write("f.bin", "abc");
  bool is_dir = true;
  std::uint64_t size = 99;
  EXPECT_EQ(plat_stat(dir.lib("f.bin").c_str(), &is_dir, &size), 1);
  EXPECT_FALSE(is_dir);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(plat_stat(dir.lib("sub").c_str(), &is_dir, &size), 1);
  EXPECT_TRUE(is_dir);
  EXPECT_EQ(plat_stat(dir.lib("missing").c_str(), &is_dir, &size), 0);

  EXPECT_EQ(plat_fopen(dir.lib("sub").c_str(), "rb"), nullptr);
  EXPECT_NE(plat_remove(dir.lib("sub").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir.at("sub")));
  EXPECT_NE(plat_rmdir(dir.lib("f.bin").c_str()), 0);
  EXPECT_TRUE(dir.exists("f.bin"));

  EXPECT_EQ(plat_mkdir(dir.lib("made").c_str()), 0);
  EXPECT_NE(plat_mkdir(dir.lib("made").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir.at("made")));
}

}  // namespace
