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
#include "platform/platform.h"
#include "support/child_process.h"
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
    temp_file_set_transient(true);
    scripted.clear();
  }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir.path)) out.insert(e.path().filename().string());
    return out;
  }
  temp_dir dir;
};

// Each case runs with the file the system removes on its own, and with the
// ordinary named file that stands in where a file system refuses that kind.
constexpr bool forms[] = {true, false};

// Linux makes the file without a name, Windows under its name.
#ifdef _WIN32
constexpr bool unnamed_where_allowed = false;
#else
constexpr bool unnamed_where_allowed = true;
#endif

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
  for (bool transient : forms) {
    temp_file_set_transient(transient);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.target << (transient ? " transient" : " named"));
      temp_file t;
      ASSERT_EQ(temp_file_create(&t, c.target.c_str()), 1);
      EXPECT_EQ(t.transient, transient);
      const std::string made = t.path;
      EXPECT_EQ(made.substr(0, c.folder.size()), c.folder);
      const std::string name = made.substr(c.folder.size());
      EXPECT_EQ(name.size(), TEMP_NAME_LENGTH);
      EXPECT_EQ(name[0], '~');
      EXPECT_EQ(name.find_first_not_of("~0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
      // Until it is closed, an unnamed file shows nowhere.
      const bool unnamed = transient && unnamed_where_allowed;
      std::uint32_t size = 1;
      EXPECT_EQ(file_get_size(t.path, &size), unnamed ? 0 : 1);
      EXPECT_EQ(size, 0u);
      EXPECT_EQ(temp_file_write(&t, 2, "ab"), 1);
      EXPECT_EQ(temp_file_close(&t), 1);
      EXPECT_EQ(std::string(t.path), made);
      EXPECT_EQ(file_get_size(t.path, &size), 1);
      EXPECT_EQ(size, 2u);
      temp_file_discard(&t);
    }
  }
  EXPECT_EQ(names(), (std::set<std::string>{"sub"}));
  EXPECT_TRUE(fs::is_empty(dir.at("sub")));
}

TEST_F(TempFile, CommitReplacesTheTargetDiscardLeavesIt) {
  dir.write("t.bin", "old");
  const std::string target = dir.lib("t.bin");
  for (bool transient : forms) {
    temp_file_set_transient(transient);
    for (bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << commit << (transient ? " transient" : " named"));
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
      dir.write("t.bin", "old");
    }
  }
}

TEST_F(TempFile, AFailedCommitRemovesTheTemporaryFileAndKeepsTheTarget) {
  fs::create_directories(dir.at("t.bin/inside"));   // a rename cannot replace it
  const std::string target = dir.lib("t.bin");
  for (bool transient : forms) {
    SCOPED_TRACE(transient ? "transient" : "named");
    temp_file_set_transient(transient);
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
}

// A taken name is passed over, whatever stands there, and left as it was:
// when the file is made under it, or when an unnamed file is kept.
TEST_F(TempFile, ATakenNameIsRetriedAndLeftAlone) {
  temp_file_set_random(scripted_random);
  for (bool transient : forms) {
    temp_file_set_transient(transient);
    for (odd_kind kind : odd_kinds) {
      SCOPED_TRACE(testing::Message() << odd_name(kind) << (transient ? " transient" : " named"));
      const fs::path taken = dir.at("~0123");
      const fs::path outside = dir.path.parent_path() / (dir.path.filename().string() + "_outside");
      if (!make_odd_entry(kind, taken, outside)) continue;   // not on this platform
      scripted = {{0, 1, 2, 3}, {0, 1, 2, 3}, {10, 11, 12, 13}};
      temp_file t;
      ASSERT_EQ(temp_file_create(&t, dir.lib("t.bin").c_str()), 1);
      EXPECT_EQ(temp_file_write(&t, 2, "ok"), 1);
      EXPECT_EQ(temp_file_close(&t), 1);
      EXPECT_EQ(std::string(t.path), dir.lib("~abcd"));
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
}

// An unnamed file meets the taken names only when it is kept.
TEST_F(TempFile, NoFileWhenEveryTryIsTakenOrNoRandomComes) {
  dir.write("~0123", "mine");
  temp_file_set_random(scripted_random);
  for (bool transient : forms) {
    temp_file_set_transient(transient);
    for (bool all_taken : {true, false}) {
      SCOPED_TRACE(testing::Message() << all_taken << (transient ? " transient" : " named"));
      scripted.clear();
      if (all_taken) scripted.assign(1000, {0, 1, 2, 3});
      temp_file t;
      const bool made_unnamed = all_taken && transient && unnamed_where_allowed;
      EXPECT_EQ(temp_file_create(&t, dir.lib("t.bin").c_str()), made_unnamed ? 1 : 0);
      if (!made_unnamed) {
        EXPECT_EQ(t.path[0], '\0');
        EXPECT_EQ(t.file, nullptr);
      }
      EXPECT_EQ(temp_file_commit(&t, dir.lib("t.bin").c_str()), 0);
      if (all_taken) {
        EXPECT_GT(scripted.size(), 900u);   // a bounded number of tries
      }
      EXPECT_EQ(t.path[0], '\0');
      EXPECT_EQ(t.file, nullptr);
      EXPECT_EQ(dir.read("~0123"), "mine");
      EXPECT_EQ(names(), (std::set<std::string>{"~0123"}));
    }
  }
}

#ifndef _WIN32
// A process killed outright while it writes leaves the folder as it was:
// the system removes the file that was never kept.
TEST_F(TempFile, AKilledWriterLeavesNothingBehind) {
  temp_dir side;
  ASSERT_TRUE(side.ok());
  dir.write("t.bin", "old");
  const std::string target = dir.lib("t.bin");
  const fs::path ready = side.at("ready");
  child_process writer;
  ASSERT_TRUE(writer.start([&] {
    temp_file t;
    if (!temp_file_create(&t, target.c_str())) return 1;
    const std::vector<unsigned char> block(1 << 20, 0x5a);
    if (!temp_file_write(&t, static_cast<std::uint32_t>(block.size()), block.data())) return 1;
    side.write("ready", "1");
    for (;;) plat_sleep_ms(1000);
  }));
  for (int waited = 0; !fs::exists(ready) && writer.running() && waited < 30000; waited += 10) plat_sleep_ms(10);
  ASSERT_TRUE(fs::exists(ready)) << "the writer never had its transient file written";
  writer.end();
  EXPECT_EQ(dir.read("t.bin"), "old");
  EXPECT_EQ(names(), (std::set<std::string>{"t.bin"}));
}
#endif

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
