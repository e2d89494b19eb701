// Tree uploads: the walk, the three workers, their errors and the abort.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "KVT_xfer.h"
#include "client/download.h"
#include "client/tree.h"
#include "common/spin.h"
#include "support/client_fixture.h"
#include "support/numbered.h"
#include "support/time_limit.h"

namespace {

class TreeUpload : public client_test {
 protected:
  void SetUp() override {
    client_test::SetUp();
    serve();
  }
  // What arrived, without the device's account file.
  std::vector<std::string> arrived() {
    auto v = files_below(root);
    v.erase(std::remove(v.begin(), v.end(), "USER.bin"), v.end());
    return v;
  }
  void expect_same(const std::vector<std::string> &names) {
    for (const auto &n : names) EXPECT_EQ(read_bytes(root / n), read_bytes(local / n)) << n;
  }
  // client_put, bounded: a worker that never gives back its slot fails the
  // test here instead of hanging it.
  static int put(const char *path, int seconds = 20) {
    time_limit limit(seconds, std::string("return from client_put(") + (path != nullptr ? path : "null") + ")");
    return client_put(path);
  }
  int background(const char *path) {
    if (client_cb_put(path, record_report) != 1) return -1;
    return reports().wait_final() ? reports().snapshot().back() : -1;
  }
};

using TreeUploadRoads = TreeUpload;
using TreeUploadErrors = TreeUpload;
using TreeUploadReports = TreeUpload;

TEST_F(TreeUploadRoads, EmptyFolder) {
  EXPECT_EQ(put(nullptr), 1);
  EXPECT_TRUE(arrived().empty());
  EXPECT_EQ(background(nullptr), 3);
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 3}));
}

TEST_F(TreeUploadRoads, TwoFilesAndASubfolderPath) {
  write_bytes(local / "f.txt", pattern_bytes(10, 1));
  write_bytes(local / "sub" / "g.txt", pattern_bytes(20, 2));
  write_bytes(local / "sub" / "a" / "h.txt", pattern_bytes(30, 3));
  ASSERT_EQ(put("sub\\"), 1);
  EXPECT_EQ(arrived(), (std::vector<std::string>{"sub/a/h.txt", "sub/g.txt"}));
  ASSERT_EQ(put(nullptr), 1);
  EXPECT_EQ(arrived(), (std::vector<std::string>{"f.txt", "sub/a/h.txt", "sub/g.txt"}));
  expect_same(arrived());
}

TEST_F(TreeUploadRoads, HundredsOfFilesInNestedFolders) {
  std::vector<std::string> names;
  for (int i = 0; i < 320; ++i) {
    char n[64];
    if (i % 50 == 0)
      std::snprintf(n, sizeof n, "top%d.bin", i);
    else
      std::snprintf(n, sizeof n, "d%d/e%d/f%d.bin", i % 7, i % 3, i);
    std::size_t size = (i % 40 == 0) ? 3 * 1024 * 1024 + i : static_cast<std::size_t>(i * 37 % 5000);
    write_bytes(local / n, pattern_bytes(size, static_cast<unsigned>(i)));
    names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(put(nullptr), 1);
  EXPECT_EQ(arrived(), names);
  expect_same(names);
}

TEST_F(TreeUploadRoads, FiveLevelsDownAreSentSixAreNot) {
  write_bytes(local / "a/b/c/d/e/five.txt", pattern_bytes(5));
  write_bytes(local / "a/b/c/d/e/f/six.txt", pattern_bytes(6));
  write_bytes(local / "a/one.txt", pattern_bytes(1));
  ASSERT_EQ(put(nullptr), 1);
  EXPECT_EQ(arrived(), (std::vector<std::string>{"a/b/c/d/e/five.txt", "a/one.txt"}));
}

TEST_F(TreeUploadRoads, DotFilesAreSent) {
  write_bytes(local / ".config", pattern_bytes(5));
  write_bytes(local / ".hidden" / "x", pattern_bytes(6));
  write_bytes(local / "a" / "b.c", pattern_bytes(7));
  ASSERT_EQ(put(nullptr), 1);
  EXPECT_EQ(arrived(), (std::vector<std::string>{".config", ".hidden/x", "a/b.c"}));
  expect_same(arrived());
}

TEST_F(TreeUploadErrors, UnlistableStart) {
  EXPECT_EQ(put("nosuch\\"), 0);
  EXPECT_EQ(client_error(), 19u);
  EXPECT_EQ(background("nosuch\\"), 5);
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 5}));
}

TEST_F(TreeUploadErrors, PathThatDoesNotFitFailsWithThree) {
  std::string a(120, 'a'), b(120, 'b');
  std::error_code ec;
  fs::create_directories(local / a / b, ec);
  if (ec) GTEST_SKIP() << "long names not supported here";
  write_bytes(local / a / b / "f.txt", pattern_bytes(3));
  write_bytes(local / "ok.txt", pattern_bytes(3));
  EXPECT_EQ(put(nullptr), 0);
  EXPECT_EQ(client_error(), 0x00040003u);
}

#ifndef _WIN32
// A POSIX name may hold '\\', which the library reads as a separator: a
// file named "..\\x" would read x beside the local folder.
TEST_F(TreeUploadErrors, ANameThatStepsOutOfTheFolderFailsWithThree) {
  write_bytes(tmp.path / "x", pattern_bytes(9, 9));
  write_bytes(local / "..\\x", pattern_bytes(3));
  EXPECT_EQ(put(nullptr), 0);
  EXPECT_EQ(client_error(), 0x00040003u);
  EXPECT_TRUE(arrived().empty());
}
#endif

TEST_F(TreeUploadErrors, FileThatCannotBeReadFailsTheRun) {
  write_bytes(local / "a.txt", pattern_bytes(3));
  std::error_code ec;
  fs::create_symlink(tmp.path / "nothing-here", local / "dangling", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(put(nullptr), 0);
  EXPECT_EQ(client_error(), 0x00040012u);
}

TEST(TreeUploadErrorChoice, AbortWinsElseTheHighestSlot) {
  const struct { error_code slots[3]; error_code chosen; } cases[] = {
      {{0, 0, 0}, 0},
      {{0x00040012, 0, 0x00040011}, 0x00040011},
      {{0x00040012, 0, 0}, 0x00040012},
      {{26, 0x00040012, 0}, 26},
      {{0x00040012, 26, 0x01040003}, 26},
      {{0, 0x00040004, 0}, 0x00040004},
  };
  for (const auto &c : cases) EXPECT_EQ(tree_choose_error(c.slots), c.chosen);
}

TEST_F(TreeUploadReports, OneReportTwoPerFile) {
  for (int i = 0; i < 4; ++i) write_bytes(local / numbered("f", i), pattern_bytes(100, i));
  EXPECT_EQ(background(nullptr), 3);
  EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, 2, 2, 2, 2, 3}));
}

TEST_F(TreeUploadReports, AbortDuringTenFiles) {
  for (int i = 0; i < 10; ++i) write_bytes(local / numbered("f", i), pattern_bytes(200000, i));
  bool asked = false;
  reports().hook = [&asked](int v) {
    if (v == 2 && !asked) asked = client_put_abort() == 1;
  };
  EXPECT_EQ(background(nullptr), 4);
  EXPECT_TRUE(asked);
  EXPECT_EQ(client_error(), 26u);
  // The first three files go out before any slot is looked at again; the
  // walker then sees the request and hands out no further file.
  EXPECT_EQ(arrived().size(), 3u);
  expect_same(arrived());
}

// Messages larger than the socket buffers leave in many sends: two workers
// on the wire at once would interleave their bytes, which the device cannot
// decipher.
TEST_F(TreeUploadRoads, NineFilesLargerThanTheSocketBuffers) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) {
    names.push_back(numbered("big", i));
    write_bytes(local / names.back(), pattern_bytes(6 * 1024 * 1024 + 4099 * i, 40 + i));
  }
  std::sort(names.begin(), names.end());
  // 54 MiB: ten seconds under ThreadSanitizer.
  ASSERT_EQ(put(nullptr, 45), 1) << std::hex << client_error();
  EXPECT_EQ(arrived(), names);
  expect_same(names);
}

// What each worker keeps for its next file, at its largest over a run.
std::atomic<std::uint64_t> largest_kept{0};
std::atomic<int> files_answered{0};
void note_kept(std::uint64_t kept) {
  std::uint64_t seen = largest_kept.load();
  while (kept > seen && !largest_kept.compare_exchange_weak(seen, kept)) {
  }
  files_answered.fetch_add(1);
}

class TreeUploadBuffers : public TreeUpload {
 protected:
  void SetUp() override {
    TreeUpload::SetUp();
    largest_kept = 0;
    files_answered = 0;
    tree_observe_kept(note_kept);
  }
  void TearDown() override {
    tree_observe_kept(nullptr);
    TreeUpload::TearDown();
  }
};

// A file above one block is held whole while it is sent; its worker gives
// the buffer back once the file is answered, and keeps one of a block.
TEST_F(TreeUploadBuffers, AWorkerKeepsAtMostOneBlockAfterALargerFile) {
  const struct { const char *name; std::size_t size; } files[] = {
      {"large.bin", FILE_BLOCK + FILE_BLOCK / 2 + 7}, {"block.bin", FILE_BLOCK}, {"a.txt", 10}, {"b.txt", 3000},
  };
  std::vector<std::string> names;
  for (const auto &f : files) {
    write_bytes(local / f.name, pattern_bytes(f.size, static_cast<unsigned>(f.size)));
    names.push_back(f.name);
  }
  std::sort(names.begin(), names.end());
  ASSERT_EQ(put(nullptr), 1);
  EXPECT_EQ(files_answered.load(), 4);
  // A block-sized file's message (header and name included) and a reply.
  EXPECT_LE(largest_kept.load(), FILE_BLOCK + 64 * 1024);
  EXPECT_GE(largest_kept.load(), FILE_BLOCK);
  EXPECT_EQ(arrived(), names);
  expect_same(names);
}

// On one processor a waiting thread would hold the processor that the
// thread it waits for needs: no wait of either end spins.
class TreeUploadOneProcessor : public TreeUpload {
 protected:
  void SetUp() override {
    spin_assume_one_processor(true);
    TreeUpload::SetUp();
  }
  void TearDown() override {
    TreeUpload::TearDown();
    spin_assume_one_processor(false);
  }
};

TEST_F(TreeUploadOneProcessor, NoWaitSpins) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back(numbered("f", i));
    write_bytes(local / names.back(), pattern_bytes(1024, i));
  }
  std::sort(names.begin(), names.end());
  const std::uint64_t before = spin_count();
  ASSERT_EQ(put(nullptr), 1);
  EXPECT_EQ(spin_count(), before);
  EXPECT_EQ(arrived(), names);
  expect_same(names);
}

}  // namespace
