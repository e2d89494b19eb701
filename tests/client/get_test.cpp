// Downloads: sizes around the block size, refusals, and what a failure
// leaves of the local file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KVT_xfer.h"
#include "client/download.h"
#include "common/files.h"
#include "platform/platform.h"
#include "support/client_fixture.h"
#include "support/odd_entries.h"

namespace {

class ClientGet : public client_test {
 protected:
  void start() { serve(); }
};

TEST_F(ClientGet, SizesAroundTheBlock) {
  start();
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{FILE_BLOCK}, std::size_t{FILE_BLOCK} + 1}) {
    SCOPED_TRACE(size);
    write_bytes(root / "x" / "y" / "z.bin", pattern_bytes(size, static_cast<unsigned>(size)));
    ASSERT_EQ(client_get("x\\y\\z.bin"), 1);
    EXPECT_EQ(read_bytes(local / "x" / "y" / "z.bin"), pattern_bytes(size, static_cast<unsigned>(size)));
    EXPECT_EQ(fs::file_size(local / "x" / "y" / "z.bin"), size);
  }
  EXPECT_EQ(files_below(local), (std::vector<std::string>{"x/y/z.bin"}));   // no temporary file left
}

TEST_F(ClientGet, RefusalsLeaveTheLocalFile) {
  start();
  write_bytes(local / "kept.bin", pattern_bytes(50, 3));
  const struct { const char *remote; error_code code; } cases[] = {
      {"..\\kept.bin", 0x00030003},   // refused before anything is sent
      {"kept.bin", 0x01030012},   // nothing of that name on the device
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.remote);
    EXPECT_EQ(client_get(c.remote), 0);
    EXPECT_EQ(client_error(), c.code);
    EXPECT_EQ(read_bytes(local / "kept.bin"), pattern_bytes(50, 3));
  }
}

// What stands beside the local file (here at the name an earlier release
// wrote its temporary file to) is never opened, followed, waited on or
// removed.
TEST_F(ClientGet, WhatStandsBesideTheFileIsLeftAlone) {
  start();
  auto names_in_local = [this] {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(local)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (odd_kind kind : odd_kinds) {
    SCOPED_TRACE(odd_name(kind));
    const std::string name = std::string("t_") + odd_name(kind) + ".bin";
    const fs::path beside = local / (name + ".kvt~");
    const fs::path outside = tmp.path / ("outside_" + name);
    if (!make_odd_entry(kind, beside, outside)) continue;   // not on this platform
    write_bytes(root / name, pattern_bytes(30000, 4));
    auto expected = names_in_local();
    expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(client_get(name.c_str()), 1);
    EXPECT_EQ(read_bytes(local / name), pattern_bytes(30000, 4));
    EXPECT_EQ(odd_entry_change(kind, beside, outside), "");
    EXPECT_EQ(names_in_local(), expected);
  }
}

// A failed download leaves the old file and nothing beside it, also when no
// temporary file can be made.
TEST_F(ClientGet, NoTemporaryFileKeepsTheOldFile) {
  start();
  write_bytes(local / "f.bin", pattern_bytes(70, 1));
  write_bytes(root / "f.bin", pattern_bytes(90, 2));
  temp_file_set_random([](void *, std::size_t) { return 0; });
  const int got = client_get("f.bin");
  temp_file_set_random(nullptr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(client_error(), 0x00030014u);
  EXPECT_EQ(read_bytes(local / "f.bin"), pattern_bytes(70, 1));
  EXPECT_EQ(files_below(local), (std::vector<std::string>{"f.bin"}));
}

// An abort request from another thread ends a download that waits for its
// data, with code 26 alone, and leaves the old file with nothing beside it.
TEST_F(ClientGet, AnAbortStopsADownloadInItsMiddle) {
  write_bytes(local / "f.bin", pattern_bytes(70, 1));
  stalling_device device;
  ASSERT_TRUE(device.start());
  ASSERT_EQ(init_client(device.fake.port, local), 1);
  // Unstopped, the download would end at this limit.
  client_set_tout(20000, 20000);
  EXPECT_EQ(client_put_abort(), 0);   // nothing runs yet
  int abort_result = -1;
  std::thread stopper([&] {
    if (device.wait_sent()) abort_result = client_put_abort();
  });
  const int got = client_get("f.bin");
  client_set_tout(120000, 120000);
  stopper.join();
  device.fake.join();
  ASSERT_TRUE(device.sent) << "the device never sent the first part of the file";
  EXPECT_EQ(abort_result, 1);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(client_error(), 26u);
  EXPECT_TRUE(device.closed) << "the download left the connection open";
  EXPECT_EQ(read_bytes(local / "f.bin"), pattern_bytes(70, 1));
  EXPECT_EQ(files_below(local), (std::vector<std::string>{"f.bin"}));
  EXPECT_EQ(client_put_abort(), 0);   // the session is closed
}

TEST_F(ClientGet, LocalPathTooLongIsRefusedBeforeSending) {
  start();
  std::string remote(256 - local.string().size() - 1, 'r');
  EXPECT_EQ(client_get(remote.c_str()), 0);
  EXPECT_EQ(client_error(), 0x00030003u);
}

// 255 characters of local path, the last name one character long: the
// temporary file's path must still fit in the 259 characters a Windows path
// may have.
TEST_F(ClientGet, ALocalPathOf255CharactersDownloads) {
  start();
  const std::size_t dir_len = local.string().size() + 1;   // the client's copy ends in '\'
  ASSERT_LT(dir_len + 2, 255u);
  std::vector<std::string> names;
  // Folders of at most 100 characters, each followed by a separator.
  for (std::size_t left = 255 - dir_len - 2; left > 0;) {
    std::size_t n = std::min<std::size_t>(left, 100);
    if (left - n == 1) --n;   // room for the next separator and one character
    names.push_back(std::string(n, static_cast<char>('a' + names.size())));
    left -= n;
    if (left > 0) --left;
  }
  names.push_back("z");
  std::string remote;
  fs::path device = root, mine = local;
  for (const auto &n : names) {
    remote += (remote.empty() ? "" : "\\") + n;
    device /= n;
    mine /= n;
  }
  ASSERT_EQ(dir_len + remote.size(), 255u);
  write_bytes(device, pattern_bytes(1000, 8));
  ASSERT_EQ(client_get(remote.c_str()), 1) << std::hex << client_error();
  EXPECT_EQ(read_bytes(mine), pattern_bytes(1000, 8));
}

TEST_F(ClientGet, ExistingLocalDirectoryStays) {
  start();
  write_bytes(root / "d", pattern_bytes(10));
  fs::create_directories(local / "d");
  EXPECT_EQ(client_get("d"), 0);
  EXPECT_EQ(client_error(), 0x00030014u);
  EXPECT_TRUE(fs::is_directory(local / "d"));
}

TEST_F(ClientGet, ReplacesAnOlderFile) {
  start();
  write_bytes(local / "f.bin", pattern_bytes(5000, 1));
  write_bytes(root / "f.bin", pattern_bytes(300, 2));
  ASSERT_EQ(client_get("f.bin"), 1);
  EXPECT_EQ(read_bytes(local / "f.bin"), pattern_bytes(300, 2));
}

// A device that breaks the connection after one of three blocks.
TEST_F(ClientGet, CutConnectionKeepsTheOldFile) {
  fake_server fake;
  ASSERT_TRUE(fake.listen());
  fake.run([](connection_context *xp) {
    if (!fake_recv_request(xp) || header_of(&xp->r_pac)->letter != 'G') return;
    error_code e = 0;
    packet_header *h = header_of(&xp->s_pac);
    h->letter = 'o';
    h->len1 = 3 * FILE_BLOCK;
    h->len2 = 0;
    if (!send_packet_header(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e)) return;
    if (!packet_buffer_reserve(&xp->s_pac, FILE_BLOCK, 0, &e)) return;
    std::memset(xp->s_pac.part1, 0x5A, FILE_BLOCK);
    send_raw_blocks(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, FILE_BLOCK, &e);
  });
  ASSERT_EQ(init_client(fake.port, local), 1);
  write_bytes(local / "big.bin", pattern_bytes(777, 9));
  EXPECT_EQ(client_get("big.bin"), 0);
  fake.join();
  EXPECT_EQ(client_error(), 0x00030005u);
  EXPECT_EQ(read_bytes(local / "big.bin"), pattern_bytes(777, 9));
  EXPECT_EQ(files_below(local), (std::vector<std::string>{"big.bin"}));
}

// A refusal that announces a part far larger than any refusal is not read:
// the download ends at once instead of waiting for the bytes.
TEST_F(ClientGet, OversizedReplyIsNotRead) {
  fake_server fake;
  ASSERT_TRUE(fake.listen());
  fake.run([](connection_context *xp) {
    if (!fake_recv_request(xp)) return;
    error_code e = 0;
    packet_header *h = header_of(&xp->s_pac);
    h->letter = 'n';
    h->len1 = 1u << 20;
    h->len2 = 0;
    if (!send_packet_header(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e)) return;
    // Stay connected until the client has gone.
    std::uint8_t byte;
    while (plat_wait_readable(xp->socket, 60, 0) == PLAT_WAIT_READY && plat_recv(xp->socket, &byte, 1) > 0) {
    }
  });
  ASSERT_EQ(init_client(fake.port, local), 1);
  client_set_tout(120000, 120000);
  EXPECT_EQ(client_get("f.bin"), 0);
  EXPECT_EQ(client_error(), 0x00030005u);
  fake.join();
}

}  // namespace
