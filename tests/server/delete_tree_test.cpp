// The tree removal behind 'D' and 'F': order of the work, protected names,
// the depth limit, links and paths that do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>

#include "server/delete.h"
#include "server/state.h"
#include "support/capture_stdout.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Calls server_delete_dir directly, without a connection, on a temporary folder that also serves
// as the server's root. The root is process-wide state, so the fixture sets it before a test and
// clears it afterwards. The result is 1 when the walk went through and 0 when it failed. A failed
// walk may already have removed part of the tree, so the tests also check what is left.
class TreeRemoval : public testing::Test {
 protected:
  temp_dir tree;
  error_code err = 0;

  void SetUp() override { std::strcpy(server_state.root, root_text(tree.path).c_str()); }
  void TearDown() override { std::memset(server_state.root, 0, sizeof server_state.root); }
  int remove(const std::string &rel) { return server_delete_dir((root_text(tree.path) + rel).c_str(), &err); }
};

TEST_F(TreeRemoval, EmptiesDepthFirstAndTracesEveryRemoval) {
  tree.write("sub/a/x.txt");
  tree.write("sub/b.txt");
  std::vector<std::string> lines;
  int ok = 0;
  lines = traced([&] { ok = remove("sub"); });
  ASSERT_EQ(ok, 1);
  EXPECT_FALSE(tree.exists("sub"));

  const std::string r = root_text(tree.path);
  std::vector<std::string> expected = {"REMOVE FILE " + r + "sub\\a\\x.txt", "REMOVE DIR  " + r + "sub\\a\\",
                                       "REMOVE FILE " + r + "sub\\b.txt", "REMOVE DIR  " + r + "sub\\"};
  // No filter here: apart from the removal lines, the call must print nothing.
  ASSERT_EQ(lines.size(), expected.size());
  // Entries come in the platform's listing order; a directory's own line
  // follows its content, and the named directory comes last.
  EXPECT_EQ(lines.back(), expected.back());
  // A line that is missing gets the position lines.size(), so the comparison with that size is a
  // check for presence.
  auto pos = [&](const std::string &l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  for (const auto &l : expected) EXPECT_LT(pos(l), static_cast<long>(lines.size())) << l;
  EXPECT_LT(pos(expected[0]), pos(expected[1]));
}

TEST_F(TreeRemoval, WholeRootKeepsProtectedNamesAndTheRootItself) {
  // data/LOG/x and more/KVT.ini.old are the near misses: a protected folder name that is not
  // directly in the root, and a name that only begins like a protected one. Both have to go.
  for (auto f : {"LOG/today.log", "SSL/cert.pem", "USER.bin", "KVT.ini", "data/f.bin", "g.txt", "data/LOG/x",
                 "more/KVT.ini.old"})
    tree.write(f);
  // Protected entries left in the root do not count as a failure; a protected file left deeper
  // down does.
  ASSERT_EQ(server_delete_dir(server_state.root, &err), 1);
  for (auto kept : {"LOG/today.log", "SSL/cert.pem", "USER.bin", "KVT.ini"}) EXPECT_TRUE(tree.exists(kept)) << kept;
  // Protection of LOG and SSL holds directly in the root only.
  for (auto gone : {"data", "g.txt", "more"}) EXPECT_FALSE(tree.exists(gone)) << gone;
  EXPECT_TRUE(std::filesystem::is_directory(tree.path));
}

TEST_F(TreeRemoval, ProtectedFileDeeperDownStopsItsDirectory) {
  tree.write("keep/USER.bin");
  tree.write("keep/other.txt");
  EXPECT_EQ(remove("keep\\"), 0);
  EXPECT_TRUE(tree.exists("keep/USER.bin"));
  // The failure undoes nothing: the entry beside the protected file is gone although the call
  // returned 0.
  EXPECT_FALSE(tree.exists("keep/other.txt"));
}

TEST_F(TreeRemoval, StopsFiveLevelsDown) {
  // Five levels below the named directory are removed whole.
  std::string chain = "five";
  for (int i = 1; i <= 5; ++i) {
    chain += "/d" + std::to_string(i);
    tree.write(chain + "/f.txt");
  }
  EXPECT_EQ(remove("five"), 1);
  EXPECT_FALSE(tree.exists("five"));

  // With seven, the sixth (holding the seventh) is passed over, so the
  // fifth cannot be removed and the walk fails.
  chain = "top";
  for (int i = 1; i <= 7; ++i) {
    chain += "/d" + std::to_string(i);
    tree.write(chain + "/f.txt");
  }
  EXPECT_EQ(remove("top"), 0);
  // d6 is not even emptied: its own file stays, not just the folder below it.
  EXPECT_TRUE(tree.exists("top/d1/d2/d3/d4/d5/d6/f.txt"));
  EXPECT_TRUE(tree.exists("top/d1/d2/d3/d4/d5/d6/d7/f.txt"));
}

TEST_F(TreeRemoval, MissingDirectoryFailsWithNineteen) {
  // A 'D' request for a name that does not exist answers 'o', so this failure belongs to the call
  // itself and is not what a client sees.
  EXPECT_EQ(remove("nothing"), 0);
  EXPECT_EQ(err, E_LIST_DIR);
}

TEST_F(TreeRemoval, LinkIsRemovedNotFollowed) {
#if defined(_WIN32)
  GTEST_SKIP() << "links need rights that a test run does not have";
#else
  temp_dir outside;
  outside.write("precious.txt");
  tree.write("sub/plain.txt");
  std::filesystem::create_directory_symlink(outside.path, tree.at("sub/link"));
  std::vector<std::string> lines = traced([&] { EXPECT_EQ(remove("sub"), 1); });
  EXPECT_TRUE(outside.exists("precious.txt"));
  EXPECT_FALSE(tree.exists("sub"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "REMOVE LINK " + root_text(tree.path) + "sub\\link"), lines.end());
#endif
}

// The protected file names hold for links as for files, at any depth. A
// protected entry one level down keeps its folder, so that walk fails.
TEST(ProtectedNames, StandAsFilesAndAsLinksAtAnyDepth) {
  enum kind { file, link_to_file, link_to_folder };
  struct row {
    const char *name;
    kind what;
    const char *folder;
  };
  std::vector<row> rows;
  for (const char *name : {"USER.bin", "KVT.ini"})
    for (kind what : {file, link_to_file, link_to_folder})
      for (const char *folder : {"", "sub/"}) rows.push_back({name, what, folder});

  temp_dir outside;
  outside.write("target.txt", "keep");
  outside.write("target_dir/inside.txt", "keep");
  // One trial link decides for all rows. If it cannot be made, the 12 rows (2 names, 3 kinds, 2
  // folders) shrink to the 4 that use plain files.
  if (!make_link(outside.at("target.txt"), outside.at("probe"))) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const row &r) { return r.what != file; }), rows.end());
    std::cout << "links cannot be made here: only the file rows run\n";
  }
  for (const row &r : rows) {
    const std::string entry = std::string(r.folder) + r.name;
    SCOPED_TRACE(entry + " kind " + std::to_string(r.what));
    temp_dir tree;
    std::strcpy(server_state.root, root_text(tree.path).c_str());
    tree.write("other.txt");
    tree.folder(r.folder);
    bool made = true;
    if (r.what == file) tree.write(entry, "keep");
    if (r.what == link_to_file) made = make_link(outside.at("target.txt"), tree.at(entry));
    if (r.what == link_to_folder) made = make_link(outside.at("target_dir"), tree.at(entry));
    ASSERT_TRUE(made);

    error_code err = 0;
    // In the root the protected entry simply stays and the walk succeeds. In sub/ it keeps that
    // folder from being removed, hence 0.
    EXPECT_EQ(server_delete_dir(server_state.root, &err), r.folder[0] == '\0' ? 1 : 0);
    // symlink_status looks at the entry itself, so a link counts as present whatever its target
    // does.
    EXPECT_NE(fs::symlink_status(tree.at(entry)).type(), fs::file_type::not_found);
    EXPECT_EQ(fs::is_symlink(tree.at(entry)), r.what != file);
    EXPECT_FALSE(tree.exists("other.txt"));
    EXPECT_TRUE(outside.exists("target.txt"));
    EXPECT_TRUE(outside.exists("target_dir/inside.txt"));
  }
  std::memset(server_state.root, 0, sizeof server_state.root);
}

TEST_F(TreeRemoval, PathThatWouldNotFitFailsWithoutTouchingAnything) {
  // Sized so that the folder's path stays moderate while the file's path gets too long. With a
  // root text of 100, longdir is 150 and the whole path 100 + 4 + 150 + 1 + 60 = 315 characters;
  // with 40 it is 305.
  std::string longdir(std::min<std::size_t>(200, 250 - root_text(tree.path).size()), 'd');
  std::string longfile(60, 'f');
  std::error_code ec;
  std::filesystem::create_directories(tree.at("sub/" + longdir), ec);
  std::ofstream(tree.at("sub/" + longdir + "/" + longfile)) << "x";
  if (ec || !tree.exists("sub/" + longdir + "/" + longfile)) GTEST_SKIP() << "the file system refuses so long a path";
  EXPECT_EQ(remove("sub"), 0);
  EXPECT_TRUE(tree.exists("sub/" + longdir + "/" + longfile));
}

}  // namespace
