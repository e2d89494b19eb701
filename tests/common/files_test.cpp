// File and directory helpers, through the library's '\' paths.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class Files : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  temp_dir dir;
};

// ---- writers -------------------------------------------------------------------

enum class writer { append, save, write, write_with_header };

struct write_case {
  const char *name;
  writer helper;
  std::optional<std::string> before;   // file content before; none: no file
  std::optional<std::string> data;     // none: a null data pointer
  std::uint32_t size;
  int result;
  std::optional<std::string> after;    // none: no file afterwards
};

int run_writer(writer w, const std::string &path, std::uint32_t size, const void *data) {
  switch (w) {
    case writer::append: return file_append(path.c_str(), size, data);
    case writer::save: return file_save(path.c_str(), size, data);
    case writer::write: return file_write(path.c_str(), size, data);
    case writer::write_with_header: return file_write_with_header(path.c_str(), size, data, 4, "HDR:");
  }
  return -1;
}

class FileWrite : public Files, public ::testing::WithParamInterface<write_case> {};

TEST_P(FileWrite, ResultAndContent) {
  const write_case &c = GetParam();
  if (c.before) dir.write("f.bin", *c.before);
  const void *data = c.data ? c.data->data() : nullptr;
  EXPECT_EQ(run_writer(c.helper, dir.lib("f.bin"), c.size, data), c.result);
  ASSERT_EQ(dir.exists("f.bin"), c.after.has_value());
  if (c.after) {
    EXPECT_EQ(dir.read("f.bin"), *c.after);
  }
}

const write_case write_cases[] = {
    {"save_creates", writer::save, std::nullopt, "hello", 5, 1, "hello"},
    {"save_replaces", writer::save, "old content", "new", 3, 1, "new"},
    {"save_size0_empties", writer::save, "old content", "", 0, 1, ""},
    {"save_null_data_empties", writer::save, "old", std::nullopt, 5, 1, ""},
    {"save_part_of_data", writer::save, std::nullopt, "abcdef", 2, 1, "ab"},
    {"append_adds_at_end", writer::append, "abc", "def", 3, 1, "abcdef"},
    {"append_creates", writer::append, std::nullopt, "xyz", 3, 1, "xyz"},
    {"append_size0_null_creates_empty", writer::append, std::nullopt, std::nullopt, 0, 1, ""},
    {"append_size0_keeps", writer::append, "keep", std::nullopt, 0, 1, "keep"},
    {"write_creates", writer::write, std::nullopt, "data", 4, 1, "data"},
    {"write_size0_empties", writer::write, "old", std::nullopt, 0, 1, ""},
    {"write_null_data_refused_untouched", writer::write, "old", std::nullopt, 3, 0, "old"},
    {"header_then_data", writer::write_with_header, "old", "body", 4, 1, "HDR:body"},
    {"header_size0_empty_without_header", writer::write_with_header, "old", "", 0, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Writers, FileWrite, ::testing::ValuesIn(write_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Files, WritersFailWhereTheDirectoryIsMissing) {
  std::string path = dir.lib("missing\\f.bin");
  EXPECT_EQ(file_save(path.c_str(), 0, nullptr), 0);
  EXPECT_EQ(file_save(path.c_str(), 3, "abc"), 0);
  EXPECT_EQ(file_append(path.c_str(), 3, "abc"), 0);
  EXPECT_EQ(file_write(path.c_str(), 3, "abc"), 0);
  EXPECT_EQ(file_write_with_header(path.c_str(), 3, "abc", 1, "h"), 0);
  EXPECT_FALSE(dir.exists("missing"));
}

TEST_F(Files, WritersFailOnADirectory) {
  fs::create_directory(dir.at("sub"));
  std::string path = dir.lib("sub");
  EXPECT_EQ(file_save(path.c_str(), 3, "abc"), 0);
  EXPECT_EQ(file_append(path.c_str(), 3, "abc"), 0);
  EXPECT_TRUE(fs::is_directory(dir.at("sub")));
}

TEST_F(Files, HeaderOfNoBytesIsAllowedAMissingOneRefused) {
  std::string path = dir.lib("f.bin");
  EXPECT_EQ(file_write_with_header(path.c_str(), 3, "abc", 0, nullptr), 1);
  EXPECT_EQ(dir.read("f.bin"), "abc");
  EXPECT_EQ(file_write_with_header(path.c_str(), 3, "xyz", 2, nullptr), 0);
  EXPECT_EQ(dir.read("f.bin"), "abc");
}

// ---- readers -------------------------------------------------------------------

struct read_case {
  const char *name;
  std::uint32_t size;
  std::uint32_t offset;   // file_read when 0 and `at` is false
  bool at;
  int result;
};

class FileRead : public Files, public ::testing::WithParamInterface<read_case> {};

std::string sample(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

TEST_P(FileRead, WholeBlockOrNothing) {
  const read_case &c = GetParam();
  const std::string content = sample(120);
  dir.write("f.bin", content);
  std::string path = dir.lib("f.bin");
  std::vector<char> buffer(c.size + 1, '#');
  int r = c.at ? file_read_at(path.c_str(), c.size, buffer.data(), c.offset)
               : file_read(path.c_str(), c.size, buffer.data());
  EXPECT_EQ(r, c.result);
  if (r == 1) {
    EXPECT_EQ(std::string(buffer.data(), c.size), content.substr(c.offset, c.size));
  }
  EXPECT_EQ(buffer[c.size], '#') << "wrote past the block";
}

const read_case read_cases[] = {
    {"whole_file", 120, 0, false, 1},
    {"start_of_file", 10, 0, false, 1},
    {"beyond_end", 121, 0, false, 0},
    {"at_offset", 20, 100, true, 1},
    {"at_offset_to_end", 70, 50, true, 1},
    {"at_offset_beyond_end", 100, 50, true, 0},
    {"at_end_offset", 1, 120, true, 0},
    {"at_offset_past_end", 1, 4000, true, 0},
    {"size0", 0, 0, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Readers, FileRead, ::testing::ValuesIn(read_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Files, ReadOfNothingSucceedsWithoutAFile) {
  std::string path = dir.lib("missing.bin");
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(file_read(path.c_str(), 0, buffer), 1);
  EXPECT_EQ(file_read_at(path.c_str(), 0, buffer, 10), 1);
  EXPECT_EQ(file_read(path.c_str(), 4, buffer), 0);
  EXPECT_EQ(file_read_at(path.c_str(), 4, buffer, 0), 0);
  EXPECT_FALSE(dir.exists("missing.bin"));
}

TEST_F(Files, ReadOfADirectoryFails) {
  fs::create_directory(dir.at("sub"));
  char buffer[4];
  EXPECT_EQ(file_read(dir.lib("sub").c_str(), 4, buffer), 0);
}

// ---- one open, whole blocks ------------------------------------------------------

TEST_F(Files, ReaderGivesTheSizeOfWhatItOpenedAndReadsItInBlocks) {
  std::vector<char> data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ASSERT_EQ(file_save(dir.lib("data.bin").c_str(), static_cast<std::uint32_t>(data.size()), data.data()), 1);
  file_reader r;
  ASSERT_EQ(file_reader_open(&r, dir.lib("data.bin").c_str()), 1);
  EXPECT_EQ(r.size, 3000u);
  std::vector<char> got(3000);
  EXPECT_EQ(file_reader_read(&r, 2048, got.data()), 1);
  EXPECT_EQ(file_reader_read(&r, 0, nullptr), 1);
  EXPECT_EQ(file_reader_read(&r, 952, got.data() + 2048), 1);
  EXPECT_EQ(got, data);
  // Past the end nothing is whole.
  char more[1];
  EXPECT_EQ(file_reader_read(&r, 1, more), 0);
  file_reader_close(&r);
  EXPECT_EQ(r.file, nullptr);
  file_reader_close(&r);   // a second close does nothing
}

TEST_F(Files, ReaderRefusesWhatIsNotAFile) {
  fs::create_directory(dir.at("sub"));
  ASSERT_EQ(file_save(dir.lib("empty.bin").c_str(), 0, nullptr), 1);
  file_reader r;
  EXPECT_EQ(file_reader_open(&r, dir.lib("missing.bin").c_str()), 0);
  EXPECT_EQ(file_reader_open(&r, dir.lib("sub").c_str()), 0);
  EXPECT_EQ(r.file, nullptr);
  EXPECT_EQ(r.size, 0u);
  char one[1];
  EXPECT_EQ(file_reader_read(&r, 1, one), 0);
  ASSERT_EQ(file_reader_open(&r, dir.lib("empty.bin").c_str()), 1);
  EXPECT_EQ(r.size, 0u);
  EXPECT_EQ(file_reader_read(&r, 1, one), 0);
  file_reader_close(&r);
}

// ---- lines ---------------------------------------------------------------------

struct lines_case {
  const char *name;
  std::string content;
  int row_size;
  int row_count;
  std::vector<std::string> rows;   // expected text of each row ("~" left as it was)
};

class FileLines : public Files, public ::testing::WithParamInterface<lines_case> {};

TEST_P(FileLines, Rows) {
  const lines_case &c = GetParam();
  dir.write("lines.txt", c.content);
  // One spare row after the table shows nothing is written beyond it.
  std::vector<char> table(static_cast<std::size_t>(c.row_size * (c.row_count + 1)), '~');
  for (int i = 0; i <= c.row_count; ++i) table[static_cast<std::size_t>((i + 1) * c.row_size - 1)] = '\0';
  EXPECT_EQ(file_read_lines(dir.lib("lines.txt").c_str(), c.row_size, c.row_count, table.data()), 1);
  std::vector<std::string> rows;
  for (int i = 0; i <= c.row_count; ++i) {
    std::string row = table.data() + static_cast<std::size_t>(i * c.row_size);
    rows.push_back(row.find_first_not_of('~') == std::string::npos && !row.empty() ? "~" : row);
  }
  std::vector<std::string> expected = c.rows;
  expected.push_back("~");
  EXPECT_EQ(rows, expected);
}

const lines_case lines_cases[] = {
    {"first_rows", "a\r\nb\r\nc\r\n", 8, 2, {"a", "b"}},
    {"fewer_lines_than_rows", "a\r\nb\r\n", 8, 4, {"a", "b", "~", "~"}},
    {"last_line_without_end", "one\r\ntwo", 8, 3, {"one", "two", "~"}},
    {"lone_line_feed_kept", "a\nb\r\n", 8, 2, {"a\n", "b"}},
    {"long_line_continues", "abcdefghij\r\nk\r\n", 5, 4, {"abcd", "efgh", "ij", "k"}},
    {"empty_lines", "\r\n\r\nx\r\n", 8, 3, {"", "", "x"}},
    {"empty_file", "", 8, 2, {"~", "~"}},
    {"only_first_pair_cut", "a\r\n", 8, 1, {"a"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, FileLines, ::testing::ValuesIn(lines_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(Files, LinesOfAMissingFileFail) {
  char table[16] = "untouched";
  EXPECT_EQ(file_read_lines(dir.lib("none.txt").c_str(), 8, 2, table), 0);
  EXPECT_STREQ(table, "untouched");
}

TEST_F(Files, LineKeepsTextAfterItsEnd) {
  // Only the first "\r\n" of a row ends it; a lone "\r" stays.
  dir.write("lines.txt", "a\rb\r\n");
  char table[16];
  std::memset(table, '~', sizeof table);
  EXPECT_EQ(file_read_lines(dir.lib("lines.txt").c_str(), 16, 1, table), 1);
  EXPECT_STREQ(table, "a\rb");
}

// ---- size ----------------------------------------------------------------------

TEST_F(Files, SizeOfFileDirectoryAndMissingPath) {
  dir.write("f.bin", sample(1234));
  dir.write("empty.bin", "");
  fs::create_directory(dir.at("sub"));
  struct {
    const char *name;
    int result;
    std::uint32_t size;
  } cases[] = {
      {"f.bin", 1, 1234},
      {"empty.bin", 1, 0},
      {"sub", 1, 0},   // a directory exists, with no size of its own
      {"missing.bin", 0, 0},
      {"missing\\f.bin", 0, 0},
  };
  for (const auto &c : cases) {
    std::uint32_t size = 0xDEADBEEF;
    EXPECT_EQ(file_get_size(dir.lib(c.name).c_str(), &size), c.result) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    EXPECT_EQ(file_get_size(dir.lib(c.name).c_str(), nullptr), c.result) << c.name;
  }
}

// A sparse file of the given size, or false where the file system cannot.
bool make_sparse(const fs::path &p, std::uintmax_t size) {
  {
    std::ofstream out(p, std::ios::binary);
    if (!out) return false;
  }
  std::error_code ec;
  fs::resize_file(p, size, ec);
  return !ec && fs::file_size(p, ec) == size && !ec;
}

TEST_F(Files, FilesOf4GiBOrMoreCountAsMissing) {
  constexpr std::uintmax_t four_gib = 0x100000000ull;
  struct {
    const char *name;
    std::uintmax_t size;
    int result;
    std::uint32_t reported;
  } cases[] = {
      {"largest.bin", four_gib - 1, 1, 0xFFFFFFFFu},
      {"four.bin", four_gib, 0, 0},
      {"above.bin", four_gib + 5, 0, 0},
  };
  for (const auto &c : cases) {
    if (!make_sparse(dir.at(c.name), c.size)) GTEST_SKIP() << "no sparse files of 4 GiB here";
    std::uint32_t size = 0xDEADBEEF;
    EXPECT_EQ(file_get_size(dir.lib(c.name).c_str(), &size), c.result) << c.name;
    EXPECT_EQ(size, c.reported) << c.name;
    std::error_code ec;
    fs::remove(dir.at(c.name), ec);
  }
}

TEST_F(Files, ReadAtOffsetBeyond2GiB) {
  // The offset is a full 32-bit count, not a signed long.
  constexpr std::uintmax_t size = 0xC0000010ull;
  if (!make_sparse(dir.at("big.bin"), size)) GTEST_SKIP() << "no sparse files of 3 GiB here";
  {
    std::fstream f(dir.at("big.bin"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(0xC0000000ull));
    f.write("0123456789abcdef", 16);
  }
  char buffer[16] = {};
  ASSERT_EQ(file_read_at(dir.lib("big.bin").c_str(), 16, buffer, 0xC0000000u), 1);
  EXPECT_EQ(std::string(buffer, 16), "0123456789abcdef");
  EXPECT_EQ(file_read_at(dir.lib("big.bin").c_str(), 17, buffer, 0xC0000000u), 0);
}

// ---- remove and rename -----------------------------------------------------------

TEST_F(Files, RemoveMissingFileAndEmptyDirectory) {
  dir.write("f.bin", "x");
  fs::create_directory(dir.at("empty"));
  EXPECT_EQ(path_remove(dir.lib("missing.bin").c_str()), 1);
  EXPECT_EQ(path_remove(dir.lib("f.bin").c_str()), 1);
  EXPECT_FALSE(dir.exists("f.bin"));
  EXPECT_EQ(path_remove(dir.lib("empty").c_str()), 1);
  EXPECT_FALSE(dir.exists("empty"));
}

TEST_F(Files, RemoveOfADirectoryWithContentFails) {
  fs::create_directories(dir.at("full/inner"));
  dir.write("full/f.bin", "x");
  EXPECT_EQ(path_remove(dir.lib("full").c_str()), 0);
  EXPECT_TRUE(dir.exists("full/f.bin"));
  EXPECT_TRUE(dir.exists("full/inner"));
}

TEST_F(Files, RenameMovesAndReplaces) {
  dir.write("old.bin", "old");
  dir.write("target.bin", "previous");
  EXPECT_EQ(path_rename(dir.lib("new.bin").c_str(), dir.lib("old.bin").c_str()), 1);
  EXPECT_FALSE(dir.exists("old.bin"));
  EXPECT_EQ(dir.read("new.bin"), "old");
  EXPECT_EQ(path_rename(dir.lib("target.bin").c_str(), dir.lib("new.bin").c_str()), 1);
  EXPECT_FALSE(dir.exists("new.bin"));
  EXPECT_EQ(dir.read("target.bin"), "old");
}

TEST_F(Files, RenameOfAMissingPathChangesNothing) {
  dir.write("target.bin", "keep");
  EXPECT_EQ(path_rename(dir.lib("target.bin").c_str(), dir.lib("missing.bin").c_str()), 0);
  EXPECT_EQ(dir.read("target.bin"), "keep");
  EXPECT_FALSE(dir.exists("missing.bin"));
}

TEST_F(Files, RenameOfADirectory) {
  fs::create_directory(dir.at("a"));
  dir.write("a/f.bin", "x");
  EXPECT_EQ(path_rename(dir.lib("b").c_str(), dir.lib("a").c_str()), 1);
  EXPECT_EQ(dir.read("b/f.bin"), "x");
}

// ---- parent directories ------------------------------------------------------------

std::vector<std::string> tree(const temp_dir &d) {
  std::vector<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(d.path))
    names.push_back(fs::relative(e.path(), d.path).generic_string() + (e.is_directory() ? "/" : ""));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Files, MakeParentDirsCreatesTheMissingLevels) {
  fs::create_directory(dir.at("data"));
  EXPECT_EQ(make_parent_dirs(dir.lib("data\\new\\sub\\f.bin").c_str()), 1);
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"data/", "data/new/", "data/new/sub/"}));
  // '/' separates names as '\\' does, alone or mixed.
  EXPECT_EQ(make_parent_dirs((dir.lib("data") + "/two/sub/f.bin").c_str()), 1);
  EXPECT_EQ(make_parent_dirs((dir.lib("data") + "\\three/sub\\f.bin").c_str()), 1);
  EXPECT_EQ(make_parent_dirs((dir.path.generic_string() + "/four/sub/f.bin").c_str()), 1);
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"data/", "data/new/", "data/new/sub/", "data/three/",
                                                 "data/three/sub/", "data/two/", "data/two/sub/", "four/",
                                                 "four/sub/"}));
  // The file itself is never made.
  EXPECT_EQ(make_parent_dirs(dir.lib("a\\b\\c\\d\\e").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(dir.at("a/b/c/d")));
  EXPECT_FALSE(dir.exists("a/b/c/d/e"));
}

TEST_F(Files, MakeParentDirsWithAnExistingParentCreatesNothing) {
  fs::create_directories(dir.at("data/sub"));
  EXPECT_EQ(make_parent_dirs(dir.lib("data\\sub\\f.bin").c_str()), 1);
  EXPECT_EQ(make_parent_dirs(dir.lib("f.bin").c_str()), 1);
  EXPECT_EQ(tree(dir), (std::vector<std::string>{"data/", "data/sub/"}));
}

TEST_F(Files, MakeParentDirsRefusals) {
  struct {
    const char *name;
    std::string path;
    int result;
  } cases[] = {
      {"no separator", "f.bin", 0},
      {"empty", "", 0},
      {"only a leading separator", "\\", 1},
      {"only a leading '/'", "/", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(make_parent_dirs(c.path.c_str()), c.result) << c.name;
  EXPECT_EQ(make_parent_dirs(nullptr), 0);
}

TEST_F(Files, MakeParentDirsLimitIs255Bytes) {
  std::string base = dir.lib("");
  // Prefix (with its last '\') of exactly 255 bytes: fine; of 256: refused.
  for (std::size_t prefix : {255u, 256u}) {
    std::string path = base + "\\";
    std::string name(prefix - path.size() - 1, 'n');
    path += name + "\\f.bin";
    ASSERT_EQ(path.find_last_of('\\') + 1, prefix);
    int expected = prefix < 256 ? 1 : 0;
    if (expected == 1 && name.size() > 255) GTEST_SKIP() << "temporary folder too long";
    EXPECT_EQ(make_parent_dirs(path.c_str()), expected) << prefix;
    EXPECT_EQ(dir.exists(name), expected == 1) << prefix;
  }
}

TEST_F(Files, MakeParentDirsIgnoresCreationFailures) {
  // A file stands where a directory belongs: nothing can be made below it,
  // and the caller finds out when it opens the file.
  dir.write("blocker", "x");
  std::string path = dir.lib("blocker\\sub\\f.bin");
  EXPECT_EQ(make_parent_dirs(path.c_str()), 1);
  EXPECT_EQ(file_save(path.c_str(), 1, "x"), 0);
  EXPECT_EQ(dir.read("blocker"), "x");
}

// The record of known folders: what stands goes in, what could not be made
// does not, and a folder in it is taken as standing without a look.
TEST_F(Files, MakeParentDirsRemembersTheFoldersThatStand) {
  known_dirs known;
  const std::string made = dir.lib("data\\new\\f.bin"), found = dir.lib("old/f.bin");
  fs::create_directory(dir.at("old"));
  dir.write("blocker", "x");
  const std::string blocked = dir.lib("blocker\\sub\\f.bin");
  for (const std::string &path : {made, found, blocked}) EXPECT_EQ(make_parent_dirs(path.c_str(), &known), 1);
  auto has = [&](const std::string &path) {
    const std::size_t len = path.find_last_of("\\/") + 1;
    return known_dirs_has(&known, path.c_str(), len);
  };
  EXPECT_TRUE(has(made));
  EXPECT_TRUE(has(found));
  EXPECT_FALSE(has(blocked));
  EXPECT_EQ(known.count, 2u);

  // Taken on the record's word: a folder removed since is not made again
  // until the record is forgotten.
  fs::remove_all(dir.at("data"));
  EXPECT_EQ(make_parent_dirs(made.c_str(), &known), 1);
  EXPECT_FALSE(dir.exists("data"));
  known_dirs_forget(&known);
  EXPECT_FALSE(has(found));
  EXPECT_EQ(make_parent_dirs(made.c_str(), &known), 1);
  EXPECT_TRUE(fs::is_directory(dir.at("data/new")));
}

TEST_F(Files, KnownDirsStayBounded) {
  known_dirs known;
  std::string name(250, 'd');
  // More folders than fit: the record starts again, never grows past its size.
  for (std::size_t i = 0; i < 3 * KNOWN_DIRS_MAX; ++i) {
    name[0] = static_cast<char>('A' + i % 26);
    name[1] = static_cast<char>('A' + i / 26);
    known_dirs_add(&known, name.c_str(), name.size());
    EXPECT_TRUE(known_dirs_has(&known, name.c_str(), name.size())) << i;
    EXPECT_LE(known.used, sizeof known.text);
    EXPECT_LE(known.count, KNOWN_DIRS_MAX);
  }
  // The same folder twice is one entry; a prefix is another folder.
  known_dirs_forget(&known);
  known_dirs_add(&known, "a\\b\\", 4);
  known_dirs_add(&known, "a\\b\\", 4);
  EXPECT_EQ(known.count, 1u);
  EXPECT_FALSE(known_dirs_has(&known, "a\\", 2));
}

}  // namespace
