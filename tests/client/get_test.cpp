// Downloads: sizes around the block size, refusals, and what a failure
// leaves of the local file.
#include <gtest/gtest.h>

#include <cstring>

#include "KVT_xfer.h"
#include "client/download.h"
#include "client_fixture.h"
#include "platform/platform.h"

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
      {"..\\kept.bin", 0x01030003},
      {"kept.bin", 0x01030012},   // nothing of that name on the device
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.remote);
    EXPECT_EQ(client_get(c.remote), 0);
    EXPECT_EQ(client_error(), c.code);
    EXPECT_EQ(read_bytes(local / "kept.bin"), pattern_bytes(50, 3));
  }
}

TEST_F(ClientGet, LocalPathTooLongIsRefusedBeforeSending) {
  start();
  std::string remote(256 - local.string().size() - 1, 'r');
  EXPECT_EQ(client_get(remote.c_str()), 0);
  EXPECT_EQ(client_error(), 0x00030003u);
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
