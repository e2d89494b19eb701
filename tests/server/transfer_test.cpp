// 'G' and 'P' over loopback: sizes around the block and padding edges, path
// rules, directories, failed uploads.
#include <algorithm>
#include <cstring>

#include "common/files.h"
#include "server/state.h"
#include "support/odd_entries.h"
#include "support/server_fixture.h"

namespace fs = std::filesystem;

namespace {

class Transfer : public served_test {};

// Up to three blocks: the blocks after the first go through the helper thread.
const std::uint32_t sizes[] = {0, 1, 16, 17, 8388608, 8388609, 16777216, 16777221};

// A source of random bytes that has none: no temporary name can be made.
int no_random(void *, std::size_t) { return 0; }

std::vector<std::string> plus(std::vector<std::string> names, const std::string &name) {
  names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(Transfer, upload_then_download_keeps_every_byte_and_the_stream_in_step) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  for (std::uint32_t size : sizes) {
    SCOPED_TRACE(size);
    const auto data = pattern_bytes(size, size + 7);
    // Appended: GCC 12 at -O3 reports a false overlap (-Wrestrict) inside "f" + std::to_string(size).
    const std::string name = std::string("f").append(std::to_string(size)).append(".bin");
    ASSERT_EQ(tc_put(&c, name, data), 'o');
    EXPECT_FALSE(tc_pending(&c, 50));   // nothing beyond the 16-byte 'o'
    EXPECT_EQ(read_bytes(root() / name), data);

    // The answer: a 16-byte header, then padded(size) bytes in one chain.
    std::vector<std::uint8_t> got;
    ASSERT_EQ(tc_get(&c, name, &got), 'o');
    EXPECT_EQ(header_of(&c.xp.r_pac)->len1, size);
    EXPECT_EQ(got, data);
    EXPECT_FALSE(tc_pending(&c, 50));
  }
  EXPECT_EQ(names_in(root()).size(), std::size(sizes) + 1);   // and USER.bin
  tc_close(&c);
}

TEST_F(Transfer, a_download_in_one_piece_shows_the_wire_size) {
  start();
  write_bytes(root() / "odd.bin", pattern_bytes(8388609));
  test_client c;
  ASSERT_TRUE(open(&c));
  const std::string name = "odd.bin";
  ASSERT_TRUE(tc_send_request(&c, 'G', name.data(), static_cast<std::uint32_t>(name.size()), nullptr, 0));
  ASSERT_TRUE(tc_recv_header(&c));
  ASSERT_EQ(header_of(&c.xp.r_pac)->letter, 'o');
  ASSERT_EQ(header_of(&c.xp.r_pac)->len1, 8388609u);
  // The data follows as 8388608 + 16 bytes, in one chain with the header.
  ASSERT_TRUE(tc_recv_raw(&c, 8388609));
  EXPECT_EQ(std::memcmp(c.xp.r_pac.part1, pattern_bytes(8388609).data(), 8388609), 0);
  EXPECT_FALSE(tc_pending(&c, 100));
  tc_close(&c);
}

TEST_F(Transfer, a_missing_file_is_refused_and_the_connection_goes_on) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, "nothing.bin", &got), 'n');
  EXPECT_EQ(c.err, 0x01030012u);
  EXPECT_TRUE(error_word_becomes(0x01030012u));
  EXPECT_EQ(tc_put(&c, "now.bin", pattern_bytes(5)), 'o');
  EXPECT_EQ(tc_get(&c, "now.bin", &got), 'o');
  EXPECT_EQ(got, pattern_bytes(5));
  tc_close(&c);
}

TEST_F(Transfer, a_g_with_a_part_2_ignores_it) {
  start();
  write_bytes(root() / "a.bin", pattern_bytes(40));
  test_client c;
  ASSERT_TRUE(open(&c));
  ASSERT_TRUE(tc_send_request(&c, 'G', "a.bin", 5, "ignored-part", 12));
  ASSERT_TRUE(tc_recv_header(&c));
  ASSERT_EQ(header_of(&c.xp.r_pac)->len1, 40u);
  ASSERT_TRUE(tc_recv_raw(&c, 40));
  EXPECT_EQ(std::memcmp(c.xp.r_pac.part1, pattern_bytes(40).data(), 40), 0);
  tc_close(&c);
}

TEST_F(Transfer, an_upload_makes_the_missing_directories) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  // Every separator that the path rules accept makes a folder.
  for (const char *sep : {"\\", "/"}) {
    SCOPED_TRACE(sep);
    const std::string top = std::string("x") + (sep[0] == '/' ? "s" : "b");
    ASSERT_EQ(tc_put(&c, top + sep + "y" + sep + "z.bin", pattern_bytes(100)), 'o');
    EXPECT_TRUE(fs::is_directory(root() / top / "y"));
    EXPECT_EQ(read_bytes(root() / top / "y" / "z.bin"), pattern_bytes(100));
  }
  ASSERT_EQ(tc_put(&c, "m\\n/o\\f0.bin", pattern_bytes(3)), 'o');
  EXPECT_EQ(read_bytes(root() / "m" / "n" / "o" / "f0.bin"), pattern_bytes(3));
  tc_close(&c);
}

// The device remembers the folders it found or made; one that went away
// since, by a delete or behind the connection's back, is made again.
TEST_F(Transfer, a_folder_that_went_away_during_the_session_is_made_again) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  const std::string by_delete = "gone\\", behind = "away";
  for (const std::string &how : {by_delete, behind}) {
    SCOPED_TRACE(how);
    ASSERT_EQ(tc_put(&c, "top\\mid\\one.bin", pattern_bytes(10)), 'o');
    ASSERT_EQ(tc_put(&c, "top\\mid\\two.bin", pattern_bytes(11)), 'o');
    if (how == by_delete)
      ASSERT_EQ(tc_request(&c, 'D', "top\\", 4, nullptr, 0), 'o');
    else
      fs::remove_all(root() / "top");
    ASSERT_FALSE(fs::exists(root() / "top"));
    ASSERT_EQ(tc_put(&c, "top\\mid\\three.bin", pattern_bytes(12)), 'o');
    EXPECT_EQ(read_bytes(root() / "top" / "mid" / "three.bin"), pattern_bytes(12));
    EXPECT_EQ(names_in(root() / "top" / "mid"), (std::vector<std::string>{"three.bin"}));
    fs::remove_all(root() / "top");
  }
  tc_close(&c);
}

TEST_F(Transfer, an_upload_onto_a_directory_is_refused_and_the_directory_stays) {
  start();
  fs::create_directories(root() / "dir" / "inner");
  test_client c;
  ASSERT_TRUE(open(&c));
  EXPECT_EQ(tc_put(&c, "dir", {}), 'n');
  EXPECT_EQ(c.err, 0x01040014u);
  EXPECT_TRUE(fs::is_directory(root() / "dir" / "inner"));
  // Nothing was left to come: the connection goes on.
  EXPECT_EQ(tc_put(&c, "dir\\file.bin", pattern_bytes(3)), 'o');
  EXPECT_EQ(names_in(root() / "dir"), (std::vector<std::string>{"file.bin", "inner"}));
  tc_close(&c);
}

TEST_F(Transfer, a_refused_upload_with_blocks_following_ends_the_connection) {
  start();
  fs::create_directory(root() / "dir");
  test_client c;
  ASSERT_TRUE(open(&c));
  EXPECT_EQ(tc_put(&c, "dir", pattern_bytes(4096)), 'n');
  EXPECT_EQ(c.err, 0x01040014u);
  // The server took the next 16 data bytes for a header.
  EXPECT_TRUE(tc_wait_closed(&c));
  EXPECT_TRUE(fs::is_directory(root() / "dir"));
  tc_close(&c);
}

TEST_F(Transfer, an_empty_upload_empties_an_existing_file) {
  start();
  write_bytes(root() / "full.bin", pattern_bytes(1000));
  test_client c;
  ASSERT_TRUE(open(&c));
  EXPECT_EQ(tc_put(&c, "full.bin", {}), 'o');
  EXPECT_EQ(fs::file_size(root() / "full.bin"), 0u);
  tc_close(&c);
}

TEST_F(Transfer, a_broken_upload_leaves_the_previous_file_and_no_temporary_file) {
  start();
  const auto before = pattern_bytes(3000, 99);
  write_bytes(root() / "keep.bin", before);
  const auto names_before = names_in(root());
  test_client c;
  ASSERT_TRUE(open(&c));
  // 20 MiB announced, 9 MiB sent, then the client goes away.
  ASSERT_TRUE(tc_send_header(&c, 'P', 8, 20 * 1024 * 1024));
  ASSERT_TRUE(tc_send_raw(&c, "keep.bin", 8));
  ASSERT_TRUE(tc_send_raw(&c, pattern_bytes(8388608).data(), 8388608));
  ASSERT_TRUE(tc_send_raw(&c, pattern_bytes(1048576).data(), 1048576));
  tc_close(&c);
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(server_state.last_error, CLASS_PUT | E_SERVER_RECV);
  EXPECT_EQ(read_bytes(root() / "keep.bin"), before);
  EXPECT_EQ(names_in(root()), names_before);
}

TEST_F(Transfer, a_failed_write_is_refused_and_leaves_the_previous_file) {
  start();
  const auto before = pattern_bytes(10, 5);
  write_bytes(root() / "busy.bin", before);
  const auto names_before = names_in(root());
  test_client c;
  ASSERT_TRUE(open(&c));
  // No temporary file can be made: nothing can be written.
  temp_file_set_random(no_random);
  const char reply = tc_put(&c, "busy.bin", {});
  temp_file_set_random(nullptr);
  EXPECT_EQ(reply, 'n');
  EXPECT_EQ(c.err, 0x01040014u);
  EXPECT_EQ(read_bytes(root() / "busy.bin"), before);
  EXPECT_EQ(names_in(root()), names_before);
  tc_close(&c);
}

// What stands beside the target (here at the name an earlier release wrote
// its temporary file to) is never opened, followed, waited on or removed.
TEST_F(Transfer, an_upload_leaves_what_stands_beside_the_target_alone) {
  start();
  for (odd_kind kind : odd_kinds) {
    SCOPED_TRACE(odd_name(kind));
    const std::string name = std::string("t_") + odd_name(kind) + ".bin";
    const fs::path beside = root() / (name + ".~kv");
    const fs::path outside = folder.path / ("outside_" + name);
    if (!make_odd_entry(kind, beside, outside)) continue;   // not on this platform
    const auto names_before = names_in(root());
    test_client c;
    ASSERT_TRUE(open(&c));
    EXPECT_EQ(tc_put(&c, name, pattern_bytes(40000, 3)), 'o');
    tc_close(&c);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(read_bytes(root() / name), pattern_bytes(40000, 3));
    EXPECT_EQ(odd_entry_change(kind, beside, outside), "");
    EXPECT_EQ(names_in(root()), plus(names_before, name));
  }
}

TEST_F(Transfer, paths_that_break_a_rule_are_refused_by_both_handlers) {
  start();
  fs::create_directories(root() / "a");
  write_bytes(root() / "a" / "b", pattern_bytes(4));
  write_bytes(folder.path / "outside.bin", pattern_bytes(4));
  const std::string cases[] = {
      "..\\outside.bin", "a\\..\\..\\outside.bin", "a/../../outside.bin", "a\\..", "..",
      std::string("a\\b\0", 4), std::string("\0a\\b", 4), std::string("..\0", 3), "",
  };
  test_client c;
  ASSERT_TRUE(open(&c));
  for (const auto &path : cases) {
    SCOPED_TRACE(testing::PrintToString(path));
    std::vector<std::uint8_t> got;
    EXPECT_EQ(tc_get(&c, path, &got), 'n');
    EXPECT_EQ(c.err, 0x01030003u);
    EXPECT_EQ(tc_put(&c, path, {}), 'n');
    EXPECT_EQ(c.err, 0x01040003u);
  }
  EXPECT_EQ(read_bytes(folder.path / "outside.bin"), pattern_bytes(4));
  EXPECT_EQ(read_bytes(root() / "a" / "b"), pattern_bytes(4));
  tc_close(&c);
}

TEST_F(Transfer, without_a_root_no_path_is_served) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  std::memset(server_state.root, 0, sizeof server_state.root);
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, "USER.bin", &got), 'n');
  EXPECT_EQ(c.err, 0x01030003u);
  EXPECT_EQ(tc_put(&c, "new.bin", {}), 'n');
  EXPECT_EQ(c.err, 0x01040003u);
  tc_close(&c);
}

TEST_F(Transfer, root_and_path_together_stay_below_256_bytes) {
  // A relative root of 8 bytes, below the working folder of the test.
  // Appended: GCC 12 at -O3 reports a false overlap (-Wrestrict) inside "r" + std::to_string(...).
  std::string root8 = std::string("r").append(std::to_string(fs::hash_value(folder.path) % 1000000));
  root8.resize(7, 'x');
  std::error_code ec;
  fs::remove_all(root8, ec);
  ASSERT_TRUE(fs::create_directory(root8));
  ASSERT_EQ(server_current((root8 + "\\").c_str()), 1);
  ASSERT_EQ(std::strlen(server_state.root), 8u);
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  // 247 bytes: directories of 60 characters and a file name that fills up.
  std::string path;
  for (int i = 0; i < 3; ++i) path += std::string(60, static_cast<char>('a' + i)) + "\\";
  path += std::string(247 - path.size(), 'f');
  ASSERT_EQ(path.size(), 247u);
  EXPECT_EQ(tc_put(&c, path, pattern_bytes(9)), 'o');
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, path, &got), 'o');
  EXPECT_EQ(got, pattern_bytes(9));
  const std::string longer = path + "g";
  EXPECT_EQ(tc_get(&c, longer, &got), 'n');
  EXPECT_EQ(c.err, 0x01030003u);
  EXPECT_EQ(tc_put(&c, longer, {}), 'n');
  EXPECT_EQ(c.err, 0x01040003u);
  tc_close(&c);
  stop();
  fs::remove_all(root8, ec);
}

#ifndef _WIN32
TEST_F(Transfer, a_file_of_4_gib_cannot_be_described_and_is_refused) {
  // A sparse file: no disk space is used.
  const fs::path big = root() / "huge.bin";
  write_bytes(big, {});
  std::error_code ec;
  fs::resize_file(big, std::uintmax_t{1} << 32, ec);
  if (ec) GTEST_SKIP() << "no sparse file: " << ec.message();
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(tc_get(&c, "huge.bin", &got), 'n');
  EXPECT_EQ(c.err, 0x01030012u);
  EXPECT_EQ(tc_put(&c, "small.bin", pattern_bytes(3)), 'o');
  tc_close(&c);
}
#endif
