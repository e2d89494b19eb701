// Temporary files: made new beside their target under a short name of their
// own, never over what stands there; committed by a rename, discarded
// without a trace. And the ".." rule that keeps a path in its folder.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "common/files.h"
#include "support/odd_entries.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Names come from these bytes, four per name; an empty queue fails.
std::deque<std::vector<unsigned char>> scripted;

int scripted_random(void *dst, std::size_t count) {
  if (scripted.empty() || scripted.front().size() != count) return 0;
  std::memcpy(dst, scripted.front().data(), count);
  scripted.pop_front();
  return 1;
}

class TempFile : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  void TearDown() override {
    temp_file_set_random(nullptr);
    scripted.clear();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir.path)) out.insert(e.path().filename().string());
    return out;
  }
  temp_dir dir;
};

TEST_F(TempFile, ANewFileBesideTheTargetWithAShortNameOfItsOwn) {
  fs::create_directory(dir.at("sub"));
  struct shape_case {
    std::string target;
    std::string folder;   // what the temporary path starts with
  };
  const shape_case cases[] = {
      {dir.lib("sub\\t.bin"), dir.lib("sub\\")},
      {dir.lib("sub") + "/" + std::string(200, 'n'), dir.lib("sub") + "/"},   // '/' separates too
      {dir.lib("x"), dir.lib("") + "\\"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    temp_file t;
    ASSERT_EQ(temp_file_create(&t, c.target.c_str()), 1);
    const std::string made = t.path;
    EXPECT_EQ(made.substr(0, c.folder.size()), c.folder);
    const std::string name = made.substr(c.folder.size());
    EXPECT_EQ(name.size(), TEMP_NAME_LENGTH);
    EXPECT_EQ(name[0], '~');
    EXPECT_EQ(name.find_first_not_of("~0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    std::uint32_t size = 1;
    EXPECT_EQ(file_get_size(t.path, &size), 1);
    EXPECT_EQ(size, 0u);
    temp_file_discard(&t);
  }
  EXPECT_EQ(names(), (std::set<std::string>{"sub"}));
  EXPECT_TRUE(fs::is_empty(dir.at("sub")));
}

TEST_F(TempFile, CommitReplacesTheTargetDiscardLeavesIt) {
  dir.write("t.bin", "old");
  const std::string target = dir.lib("t.bin");
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    temp_file t;
    ASSERT_EQ(temp_file_create(&t, target.c_str()), 1);
    EXPECT_EQ(temp_file_write(&t, 3, "new"), 1);
    EXPECT_EQ(temp_file_write(&t, 0, nullptr), 1);
    EXPECT_EQ(temp_file_write(&t, 5, "-more"), 1);
    if (commit) {
      EXPECT_EQ(temp_file_commit(&t, target.c_str()), 1);
    } else {
      temp_file_discard(&t);
    }
    EXPECT_EQ(dir.read("t.bin"), commit ? "new-more" : "old");
    EXPECT_EQ(names(), (std::set<std::string>{"t.bin"}));
  }
}

TEST_F(TempFile, AFailedCommitRemovesTheTemporaryFileAndKeepsTheTarget) {
  fs::create_directories(dir.at("t.bin/inside"));   // a rename cannot replace it
  const std::string target = dir.lib("t.bin");
  temp_file t;
  ASSERT_EQ(temp_file_create(&t, target.c_str()), 1);
  EXPECT_EQ(temp_file_write(&t, 3, "new"), 1);
  EXPECT_EQ(temp_file_commit(&t, target.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(dir.at("t.bin/inside")));
  EXPECT_EQ(names(), (std::set<std::string>{"t.bin"}));
  temp_file_discard(&t);   // nothing left to discard
  EXPECT_EQ(temp_file_write(&t, 1, "x"), 0);
  EXPECT_EQ(temp_file_close(&t), 0);
}

// A taken name is passed over, whatever stands there, and left as it was.
TEST_F(TempFile, ATakenNameIsRetriedAndLeftAlone) {
  temp_file_set_random(scripted_random);
  for (odd_kind kind : odd_kinds) {
    SCOPED_TRACE(odd_name(kind));
    const fs::path taken = dir.at("~0123");
    const fs::path outside = dir.path.parent_path() / (dir.path.filename().string() + "_outside");
    if (!make_odd_entry(kind, taken, outside)) continue;   // not on this platform
    scripted = {{0, 1, 2, 3}, {0, 1, 2, 3}, {10, 11, 12, 13}};
    temp_file t;
    ASSERT_EQ(temp_file_create(&t, dir.lib("t.bin").c_str()), 1);
    EXPECT_EQ(std::string(t.path), dir.lib("~abcd"));
    EXPECT_EQ(temp_file_write(&t, 2, "ok"), 1);
    EXPECT_EQ(temp_file_commit(&t, dir.lib("t.bin").c_str()), 1);
    EXPECT_EQ(dir.read("t.bin"), "ok");
    EXPECT_EQ(odd_entry_change(kind, taken, outside), "");
    EXPECT_EQ(names(), (std::set<std::string>{"t.bin", "~0123"}));
    std::error_code ec;
    fs::remove(taken, ec);
    fs::remove(dir.at("t.bin"), ec);
    fs::remove(outside, ec);
  }
}

TEST_F(TempFile, NoFileWhenEveryTryIsTakenOrNoRandomComes) {
  dir.write("~0123", "mine");
  temp_file_set_random(scripted_random);
  for (bool all_taken : {true, false}) {
    SCOPED_TRACE(all_taken);
    scripted.clear();
    if (all_taken) scripted.assign(1000, {0, 1, 2, 3});
    temp_file t;
    EXPECT_EQ(temp_file_create(&t, dir.lib("t.bin").c_str()), 0);
    EXPECT_EQ(t.path[0], '\0');
    EXPECT_EQ(t.file, nullptr);
    if (all_taken) {
      EXPECT_GT(scripted.size(), 900u);   // a bounded number of tries
    }
    EXPECT_EQ(temp_file_commit(&t, dir.lib("t.bin").c_str()), 0);
    EXPECT_EQ(dir.read("~0123"), "mine");
    EXPECT_EQ(names(), (std::set<std::string>{"~0123"}));
  }
}

TEST_F(TempFile, NoFileInAMissingFolder) {
  temp_file t;
  EXPECT_EQ(temp_file_create(&t, dir.lib("missing\\t.bin").c_str()), 0);
  EXPECT_EQ(temp_file_create(&t, nullptr), 0);
  EXPECT_TRUE(names().empty());
}

TEST(PathDotDot, NamesBetweenSeparators) {
  const struct { const char *text; bool steps_out; } cases[] = {
      {"a.bin", false}, {"x\\y\\z.bin", false}, {"..a", false}, {"a..", false}, {"a..b\\c", false},
      {"...", false},   {".\\a", false},        {"", false},    {"..", true},   {"..\\a", true},
      {"../a", true},   {"a\\..", true},        {"a/..", true}, {"a\\..\\b", true}, {"a/..\\b", true},
      {"\\..\\", true},
  };
  for (const auto &c : cases) EXPECT_EQ(path_has_dot_dot(c.text, std::strlen(c.text)), c.steps_out) << c.text;
}

}  // namespace
