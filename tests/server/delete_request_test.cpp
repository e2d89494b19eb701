// 'D' and 'F' over a real connection: what is removed, what stays, the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "KVT_xfer.h"
#include "server/state.h"
#include "support/capture_stdout.h"
#include "support/files.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sends 'D' and 'F' requests from a client to a server started for the test, then compares the
// reply letter, the code left in c.err and what remains on disk. SetUp starts the run and opens
// the connection, so a test body can go straight to del(). Files are laid out with make() below
// the root, while link targets and victims sit in the folder around it. A delete that finds
// nothing also answers 'o', so the letter alone proves little and the disk is checked as well.
class DeleteRequest : public served_test {
 protected:
  test_client c;

  void SetUp() override {
    served_test::SetUp();
    start();
    ASSERT_TRUE(open(&c));
  }
  void TearDown() override {
    tc_close(&c);
    served_test::TearDown();
  }
  // The parent folders come first because an ofstream creates the file but no directories. The
  // stream is a temporary that closes at the end of its statement, so the content is written out
  // before a request follows.
  void make(const std::string &rel, const std::string &content = "x") {
    fs::create_directories((root() / rel).parent_path());
    std::ofstream(root() / rel, std::ios::binary) << content;
  }
  bool has(const std::string &rel) { return fs::exists(root() / rel); }
  // The path goes out by length rather than as a terminated string, which lets a test send an
  // empty path or one with a zero byte inside.
  char del(std::uint8_t letter, const std::string &path) {
    return tc_request(&c, letter, path.data(), static_cast<std::uint32_t>(path.size()), nullptr, 0);
  }
};

TEST_F(DeleteRequest, NestedDirectoryIsRemovedAfterItsContentWithOneLineEach) {
  make("sub/a/x.txt");
  make("sub/b.txt");
  char reply = 0;
  std::vector<std::string> lines = traced([&] { reply = del('D', "sub\\"); });
  ASSERT_EQ(reply, 'o');
  EXPECT_FALSE(has("sub"));
  std::vector<std::string> removals;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(removals),
               [](const std::string &l) { return l.rfind("REMOVE ", 0) == 0; });
  const std::string r = root_text(root());
  const std::string file_a = "REMOVE FILE " + r + "sub\\a\\x.txt", dir_a = "REMOVE DIR  " + r + "sub\\a\\",
                    file_b = "REMOVE FILE " + r + "sub\\b.txt", dir_sub = "REMOVE DIR  " + r + "sub\\";
  ASSERT_EQ(removals.size(), 4u);
  // Listing order decides between a\ and b.txt; a directory follows its content.
  std::vector<std::string> a_first = {file_a, dir_a, file_b, dir_sub}, b_first = {file_b, file_a, dir_a, dir_sub};
  EXPECT_TRUE(removals == a_first || removals == b_first) << testing::PrintToString(removals);
}

TEST_F(DeleteRequest, FilesAndEmptyDirectories) {
  make("f.bin");
  EXPECT_EQ(del('F', "f.bin"), 'o');
  EXPECT_FALSE(has("f.bin"));
  EXPECT_EQ(del('F', "f.bin"), 'o') << "nothing there is no failure";
  fs::create_directories(root() / "empty");
  // A directory that is already empty goes without a REMOVE line, unlike those in the nested case
  // above, which are traced one by one.
  std::vector<std::string> lines = traced([&] { EXPECT_EQ(del('D', "empty"), 'o'); });
  EXPECT_FALSE(has("empty"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto &l) { return l.rfind("REMOVE", 0) == 0; }), 0);
  fs::create_directories(root() / "empty2");
  EXPECT_EQ(del('F', "empty2\\"), 'o') << "named with its trailing separator";
  EXPECT_FALSE(has("empty2"));
  // The protected names guard against the tree removal only.
  ASSERT_TRUE(has("USER.bin"));
  EXPECT_EQ(del('F', "USER.bin"), 'o');
  EXPECT_FALSE(has("USER.bin"));
}

TEST_F(DeleteRequest, WholeRootKeepsTheProtectedNames) {
  for (auto f : {"LOG/a.log", "SSL/key.pem", "KVT.ini", "data/f.bin", "g.txt"}) make(f);
  ASSERT_TRUE(has("USER.bin"));
  EXPECT_EQ(del('D', ""), 'o');
  for (auto kept : {"LOG/a.log", "SSL/key.pem", "USER.bin", "KVT.ini"}) EXPECT_TRUE(has(kept)) << kept;
  EXPECT_FALSE(has("data"));
  EXPECT_FALSE(has("g.txt"));
}

TEST_F(DeleteRequest, IncompleteRemovalIsRefusedWithTwentyOne) {
  make("keep/USER.bin");
  make("keep/other.txt");
  std::string chain = "deep";
  // Builds one nested chain with a file on each level: the first pass writes deep/d1/f.txt, the
  // seventh deep/d1/d2/d3/d4/d5/d6/d7/f.txt, which lies deeper than the walk goes.
  for (int i = 1; i <= 7; ++i) {
    chain += "/d" + std::to_string(i);
    make(chain + "/f.txt");
  }
  // Two different causes end in the same answer: a protected file below the root keeps its folder,
  // and the chain exceeds the depth limit.
  for (const char *target : {"keep", "deep"}) {
    EXPECT_EQ(del('D', target), 'n') << target;
    // The low half 0x15 is the 21 of the test's name. The high half 0x0108 is the same as in the
    // path refusals below, which carry 3 instead.
    EXPECT_EQ(c.err, 0x01080015u) << target;
  }
  EXPECT_TRUE(has("keep/USER.bin"));
  EXPECT_TRUE(has("deep/d1/d2/d3/d4/d5/d6/f.txt"));
  EXPECT_TRUE(has("deep/d1/d2/d3/d4/d5/d6/d7/f.txt"));
  EXPECT_TRUE(error_word_becomes(0x01080015u));
}

TEST_F(DeleteRequest, PathsThatLeaveTheRootAreRefused) {
  std::ofstream(folder.path / "victim.txt") << "outside";
  fs::create_directories(root() / "a");
  // The check is on the ".." component, not on where the path would end up: "a/.." leads back to
  // the root and is refused as well. The last three are built with explicit lengths because a
  // plain literal would be cut at its zero byte; "victim" plus a zero byte holds no "..", so the
  // zero byte alone is reason enough.
  const std::string refused[] = {"..",          "..\\victim.txt", "a\\..\\..\\victim.txt", "a/../../victim.txt",
                                 "a\\..",        "a/..",           "..\\",                   "a\\..\\",
                                 std::string("..\0", 3), std::string("a\0..", 4), std::string("victim\0", 7)};
  for (const std::string &p : refused) {
    EXPECT_EQ(del('D', p), 'n') << testing::PrintToString(p);
    EXPECT_EQ(c.err, 0x01080003u) << testing::PrintToString(p);
  }
  EXPECT_TRUE(fs::exists(folder.path / "victim.txt"));
  EXPECT_TRUE(has("a"));
  // Dots that are no ".." component are names like any other.
  make("..a");
  make("b..");
  EXPECT_EQ(del('F', "..a"), 'o');
  EXPECT_EQ(del('F', "b.."), 'o');
  EXPECT_FALSE(has("..a"));
}

TEST_F(DeleteRequest, NamedLinkIsRemovedNotFollowed) {
#if defined(_WIN32)
  GTEST_SKIP() << "links need rights that a test run does not have";
#else
  fs::create_directories(folder.path / "outside");
  std::ofstream(folder.path / "outside" / "precious.txt") << "x";
  for (const char *name : {"link", "link2\\"}) {
    std::string bare = name;
    if (bare.back() == '\\') bare.pop_back();
    fs::create_directory_symlink(folder.path / "outside", root() / bare);
    EXPECT_EQ(del('D', name), 'o') << name;
    // Asked of the link itself, since has() would look through it at the outside folder.
    EXPECT_FALSE(fs::is_symlink(root() / bare)) << name;
    EXPECT_TRUE(fs::exists(folder.path / "outside" / "precious.txt")) << name;
  }
#endif
}

// A link named in any spelling goes as a link: what it leads to stays whole.
TEST_F(DeleteRequest, LinkInEverySpellingIsRemovedNotFollowed) {
  const fs::path outside = folder.path / "outside";
  auto fill_outside = [&] {
    for (auto f : {"a.txt", "b.txt", "inner/c.txt", "inner/deeper/d.txt"}) {
      fs::create_directories((outside / f).parent_path());
      std::ofstream(outside / f) << "keep";
    }
  };
  fill_outside();
  const std::vector<std::string> before = tree_of(outside);
  const std::string spellings[] = {"linkdir",       "linkdir\\",   "linkdir\\.\\", "linkdir\\.",  "linkdir/./",
                                   "linkdir//",     ".\\linkdir",  "./linkdir/.",  "\\linkdir\\", "linkdir\\.\\.\\\\",
                                   ".//linkdir\\./"};
  if (!make_link(outside, root() / "linkdir")) GTEST_SKIP() << "this platform cannot make a link here";
  for (const std::string &name : spellings) {
    for (std::uint8_t letter : {'D', 'F'}) {
      // The link is made again only if the previous round took it away; a round that failed to
      // remove it leaves it for the next.
      if (!fs::is_symlink(root() / "linkdir")) {
        ASSERT_TRUE(make_link(outside, root() / "linkdir"));
      }
      fill_outside();
      char reply = 0;
      std::vector<std::string> lines = traced([&] { reply = del(letter, name); });
      EXPECT_EQ(reply, 'o') << name << " " << letter;
      EXPECT_FALSE(fs::is_symlink(root() / "linkdir")) << name << " " << letter;
      EXPECT_EQ(tree_of(outside), before) << name << " " << letter;
      // The traced name is the same for all spellings: "linkdir//" and "./linkdir/." both have to
      // give "linkdir" without a separator.
      const std::string traced_link = "REMOVE LINK " + root_text(root()) + "linkdir";
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), traced_link) != lines.end())
          << name << " " << letter << testing::PrintToString(lines);
    }
  }
}

// A link to a file goes as a link too; named as a folder, it names nothing.
TEST_F(DeleteRequest, LinkToAFileIsRemovedNotFollowed) {
  const fs::path target = folder.path / "precious.txt";
  std::ofstream(target) << "keep";
  struct named {
    std::string path;
    bool removed;
  };
  // A trailing separator or a trailing dot component asks for a folder, which a link to a file is
  // not. "filelink/." therefore leaves the link in place yet still answers 'o'.
  const named cases[] = {{"filelink", true},       {".\\filelink", true}, {"././/filelink", true},
                         {"filelink\\", false},    {"filelink/.", false}, {"filelink\\.\\", false}};
  if (!make_link(target, root() / "filelink")) GTEST_SKIP() << "this platform cannot make a link here";
  for (const named &c1 : cases) {
    if (!fs::is_symlink(root() / "filelink")) {
      ASSERT_TRUE(make_link(target, root() / "filelink"));
    }
    EXPECT_EQ(del('F', c1.path), 'o') << c1.path;
    EXPECT_EQ(fs::is_symlink(root() / "filelink"), !c1.removed) << c1.path;
    EXPECT_TRUE(fs::exists(target)) << c1.path;
  }
}

// Every spelling of the root is the whole-root delete, protected names kept.
TEST_F(DeleteRequest, WholeRootInEverySpellingKeepsTheProtectedNames) {
  // Separators and "." components alone add nothing to the root, so "././." means the same as an
  // empty path.
  for (const char *name : {"", ".", ".\\", "./", "\\", ".\\.\\", "/./", "\\\\", "././."}) {
    for (auto f : {"LOG/a.log", "SSL/key.pem", "KVT.ini", "data/f.bin", "g.txt"}) make(f);
    ASSERT_TRUE(has("USER.bin"));
    EXPECT_EQ(del('D', name), 'o') << name;
    for (auto kept : {"LOG/a.log", "SSL/key.pem", "USER.bin", "KVT.ini"}) EXPECT_TRUE(has(kept)) << name << " " << kept;
    EXPECT_FALSE(has("data")) << name;
    EXPECT_FALSE(has("g.txt")) << name;
    EXPECT_TRUE(fs::is_directory(root())) << name;
  }
}

// A path that ends in a separator names a folder only: a file of that name
// stays, answered as a missing folder is.
TEST_F(DeleteRequest, PathEndingInSeparatorNamesAFolderOnly) {
  struct named {
    std::string path, file;
    bool removed;
  };
  // The ending decides, not the separators inside: "sub//file.txt" names the file and removes it,
  // "sub/./file.txt//" asks for a folder and leaves it.
  const named cases[] = {
      {"file.txt\\", "file.txt", false},          {"file.txt/", "file.txt", false},
      {"file.txt\\.", "file.txt", false},         {"file.txt\\\\", "file.txt", false},
      {"sub\\file.txt\\", "sub/file.txt", false}, {"sub/./file.txt//", "sub/file.txt", false},
      {"sub\\.\\file.txt", "sub/file.txt", true}, {"sub//file.txt", "sub/file.txt", true},
      {"file.txt", "file.txt", true},
  };
  for (const named &c1 : cases) {
    for (std::uint8_t letter : {'F', 'D'}) {
      make(c1.file, "content");
      EXPECT_EQ(del(letter, c1.path), 'o') << c1.path << " " << letter;
      EXPECT_EQ(has(c1.file), !c1.removed) << c1.path << " " << letter;
    }
  }
}

TEST_F(DeleteRequest, PathTooLongForTheRootIsRefused) {
  // Root and path together may take 255 characters. With a root text of 40, room is 215: a name of
  // 216 is refused and one of 215 goes through. The root text has to stay below 255, since the
  // unsigned subtraction would wrap.
  const std::size_t room = 255 - root_text(root()).size();
  EXPECT_EQ(del('D', std::string(room + 1, 'x')), 'n');
  EXPECT_EQ(c.err, 0x01080003u);
  EXPECT_EQ(del('D', std::string(room, 'x')), 'o') << "the longest path that fits is served";
}

TEST_F(DeleteRequest, NoRootServesNothing) {
  make("f.bin");
  // The root is emptied while the connection is already open, so the handler has to look at it per
  // request.
  std::memset(server_state.root, 0, sizeof server_state.root);
  EXPECT_EQ(del('D', ""), 'n');
  EXPECT_EQ(c.err, 0x01080003u);
  EXPECT_EQ(del('F', "f.bin"), 'n');
  EXPECT_EQ(c.err, 0x01080003u);
  EXPECT_TRUE(has("f.bin"));
}

// Kept apart from DeleteRequest because that fixture's SetUp starts the run without a model, and
// this case needs one.
class DeleteBeforeModelStep : public served_test {};

TEST_F(DeleteBeforeModelStep, EndsTheConnection) {
  start("KVT90-A");
  test_client c;
  ASSERT_TRUE(tc_connect(&c, port));
  ASSERT_TRUE(tc_handshake(&c, TEST_LOGIN, TEST_PASSWORD));
  ASSERT_EQ(tc_login(&c, TEST_LOGIN, TEST_PASSWORD), 'o');
  // With a model configured, a login is not yet enough for 'D': the connection still waits for the
  // model step. The header alone ends it, with no reply to read.
  ASSERT_TRUE(tc_send_header(&c, 'D', 0, 0));
  EXPECT_TRUE(tc_wait_closed(&c));
  EXPECT_TRUE(wait_idle());
  std::uint32_t code = 0;
  server_errmsg(&code);
  // Only the class stands in the word: the low half is 0, and the 0x0100 bit found in the refusal
  // code 0x01080003 is missing.
  EXPECT_EQ(code, 0x00080000u);
  tc_close(&c);
}

}  // namespace
