#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/unique_name.h"

namespace {

// A scratch folder below the working directory, named with '\' like every
// path the library builds.
class PlatformFs : public ::testing::Test {
protected:
  void SetUp() override {
    root = unique_name("fs_");
    ASSERT_EQ(plat_mkdir(root.c_str()), 0);
  }
  void TearDown() override {
    for (const char *f : {"\\sub\\b.txt", "\\sub\\a.txt", "\\a.txt", "\\b.txt"}) plat_remove(at(f).c_str());
    plat_rmdir(at("\\sub\\deeper").c_str());
    plat_rmdir(at("\\sub").c_str());
    plat_rmdir(root.c_str());
  }
  std::string at(const char *rest) const { return root + rest; }

  void write(const std::string &path, const char *text) {
    std::FILE *f = plat_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text, 1, std::strlen(text), f);
    std::fclose(f);
  }
  std::string read(const std::string &path) {
    std::FILE *f = plat_fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buf[256];
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    return std::string(buf, n);
  }
  std::string root;
};

TEST_F(PlatformFs, StatTellsFilesFromDirectories) {
  ASSERT_EQ(plat_mkdir(at("\\sub").c_str()), 0);
  write(at("\\sub\\a.txt"), "hello");
  struct { std::string path; int exists; bool dir; std::uint64_t size; } cases[] = {
      {at("\\sub\\a.txt"), 1, false, 5},
      {at("\\sub"), 1, true, 0},
      {at("\\sub\\"), 1, true, 0},        // a directory with its trailing separator
      {at("\\sub\\a.txt\\"), 0, false, 0},  // a file is not a directory
      {at("\\sub\\none.txt"), 0, false, 0},
      {at("\\none\\a.txt"), 0, false, 0},
  };
  for (const auto &c : cases) {
    bool dir = !c.dir;
    std::uint64_t size = 12345;
    EXPECT_EQ(plat_stat(c.path.c_str(), &dir, &size), c.exists) << c.path;
    if (c.exists) {
      EXPECT_EQ(dir, c.dir) << c.path;
      if (!c.dir) {
        EXPECT_EQ(size, c.size) << c.path;
      }
    }
  }
  EXPECT_EQ(plat_stat(at("\\sub\\a.txt").c_str(), nullptr, nullptr), 1);
}

TEST_F(PlatformFs, MkdirRmdirRemove) {
  EXPECT_EQ(plat_mkdir(at("\\sub").c_str()), 0);
  EXPECT_NE(plat_mkdir(at("\\sub").c_str()), 0);               // exists already
  EXPECT_NE(plat_mkdir(at("\\none\\deeper").c_str()), 0);      // no parent
  write(at("\\sub\\a.txt"), "x");
  EXPECT_NE(plat_rmdir(at("\\sub").c_str()), 0);               // not empty
  EXPECT_NE(plat_rmdir(at("\\sub\\a.txt").c_str()), 0);        // not a directory
  EXPECT_NE(plat_remove(at("\\sub\\none.txt").c_str()), 0);
  EXPECT_EQ(plat_remove(at("\\sub\\a.txt").c_str()), 0);
  EXPECT_EQ(plat_stat(at("\\sub\\a.txt").c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(plat_rmdir(at("\\sub").c_str()), 0);
  EXPECT_EQ(plat_stat(at("\\sub").c_str(), nullptr, nullptr), 0);
}

TEST_F(PlatformFs, RenameReplacesTheTarget) {
  write(at("\\a.txt"), "new");
  write(at("\\b.txt"), "old contents");
  EXPECT_EQ(plat_rename(at("\\a.txt").c_str(), at("\\b.txt").c_str()), 0);
  EXPECT_EQ(read(at("\\b.txt")), "new");
  EXPECT_EQ(read(at("\\a.txt")), "<missing>");
  EXPECT_NE(plat_rename(at("\\a.txt").c_str(), at("\\b.txt").c_str()), 0);  // source gone
  EXPECT_EQ(read(at("\\b.txt")), "new");
  ASSERT_EQ(plat_mkdir(at("\\sub").c_str()), 0);
  EXPECT_EQ(plat_rename(at("\\b.txt").c_str(), at("\\sub\\b.txt").c_str()), 0);
  EXPECT_EQ(read(at("\\sub\\b.txt")), "new");
}

TEST_F(PlatformFs, FopenModesOnBackslashPaths) {
  EXPECT_EQ(plat_fopen(at("\\none\\a.txt").c_str(), "wb"), nullptr);
  EXPECT_EQ(plat_fopen(at("\\a.txt").c_str(), "rb"), nullptr);
  write(at("\\a.txt"), "ab");
  std::FILE *f = plat_fopen(at("\\a.txt").c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite("cd", 1, 2, f);
  std::fclose(f);
  EXPECT_EQ(read(at("\\a.txt")), "abcd");
  // Binary mode: no line-end translation on either platform.
  write(at("\\a.txt"), "x\r\ny\n");
  EXPECT_EQ(read(at("\\a.txt")), "x\r\ny\n");
}

// The attributes of the entry itself: a link reports as a link, also when
// named with a trailing separator, and its removal leaves what it leads to.
TEST_F(PlatformFs, EntryAttributesSeeALinkItself) {
  ASSERT_EQ(plat_mkdir(at("\\sub").c_str()), 0);
  write(at("\\a.txt"), "x");
  constexpr std::uint32_t kind = PLAT_ATTR_DIRECTORY | PLAT_ATTR_LINK;
  struct row { std::string path; int exists; std::uint32_t kind; };
  std::vector<row> rows = {
      {at("\\a.txt"), 1, 0}, {at("\\a.txt\\"), 1, 0}, {at("\\sub"), 1, PLAT_ATTR_DIRECTORY},
      {at("\\sub\\"), 1, PLAT_ATTR_DIRECTORY}, {at("\\none"), 0, 0}, {at("\\none\\a.txt"), 0, 0},
  };
  namespace fs = std::filesystem;
  auto native = [](std::string p) {
    for (char &c : p)
      if (c == '\\') c = '/';
    return fs::path(p);
  };
  std::error_code ec;
  fs::create_directory_symlink(fs::absolute(native(at("\\sub"))), native(at("\\dlink")), ec);
  const bool links = !ec && fs::is_symlink(native(at("\\dlink")));
  if (links) {
    fs::create_symlink(fs::absolute(native(at("\\a.txt"))), native(at("\\flink")), ec);
    ASSERT_FALSE(ec);
    rows.push_back({at("\\dlink"), 1, kind});
    rows.push_back({at("\\dlink\\"), 1, kind});
    rows.push_back({at("\\flink"), 1, PLAT_ATTR_LINK});
  } else {
    std::cout << "links cannot be made here: their rows are left out\n";
  }
  for (const row &r : rows) {
    std::uint32_t attributes = 0xFFFFFFFF;
    EXPECT_EQ(plat_entry_attributes(r.path.c_str(), &attributes), r.exists) << r.path;
    if (r.exists) {
      EXPECT_EQ(attributes & kind, r.kind) << r.path;
    }
  }
  if (links) {
    EXPECT_EQ(plat_remove_link(at("\\dlink").c_str()), 0);
    EXPECT_EQ(plat_remove_link(at("\\flink").c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(native(at("\\dlink")))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(native(at("\\flink")))));
    EXPECT_TRUE(fs::is_directory(native(at("\\sub"))));
    EXPECT_EQ(read(at("\\a.txt")), "x");
  }
}

}  // namespace
