// A file's blocks streamed as one chain, with the next block made while the
// previous one is sent: the bytes on the wire are those of one serial chain.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "cipher/cbc.h"
#include "cipher/derive.h"
#include "client/file_blocks.h"
#include "client/download.h"
#include "client/end_profile.h"
#include "common/packet.h"
#include "support/bytes.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "support/time_limit.h"

namespace {

struct BlockPipe : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(net.ok);
    const key_material material{"0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210"};
    derive_key(&cip.session_key, material, "pipe", 4, "chain", 5);
    std::memset(cip.running_iv, 0x3C, 16);
    first.resize(FILE_BLOCK);
  }
  // Writes the file and opens it for the send.
  void open_file(const std::vector<std::uint8_t> &data) {
    std::ofstream(dir.at("f.bin"), std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_EQ(file_reader_open(&file, dir.lib("f.bin").c_str()), 1);
  }
  void TearDown() override { file_reader_close(&file); }

  // send_file_blocks, bounded: a helper thread that never stops fails the test here.
  int send_blocks(std::uint32_t size, error_code *err) {
    time_limit limit(20, "return from send_file_blocks (its helper thread joined)");
    return send_file_blocks(net.pair.a, &cip, &file, size, first.data(), err);
  }
  temp_dir dir;
  loopback_guard net;
  crypto_record cip{};
  file_reader file;
  std::vector<std::uint8_t> first;
};

TEST_F(BlockPipe, WireHoldsOneSerialChainForEverySize) {
  const std::size_t sizes[] = {0, 100, FILE_BLOCK, FILE_BLOCK + 1, 2 * std::size_t{FILE_BLOCK} + 17,
                               3 * std::size_t{FILE_BLOCK}};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    auto data = pattern_bytes(size, static_cast<unsigned>(size));
    open_file(data);
    std::uint8_t iv_start[16];
    std::memcpy(iv_start, cip.running_iv, 16);

    // What one serial chain over the zero-padded blocks gives.
    std::vector<std::uint8_t> expected;
    std::uint8_t iv[16];
    std::memcpy(iv, iv_start, 16);
    for (std::size_t done = 0; done < size;) {
      std::size_t n = std::min<std::size_t>(size - done, FILE_BLOCK);
      std::vector<std::uint8_t> block(data.begin() + static_cast<std::ptrdiff_t>(done),
                                      data.begin() + static_cast<std::ptrdiff_t>(done + n));
      block.resize(padded(n), 0);
      cbc_encrypt(block.data(), &cip.session_key, iv, static_cast<std::int32_t>(block.size()), block.data());
      expected.insert(expected.end(), block.begin(), block.end());
      done += n;
    }

    std::vector<std::uint8_t> wire(expected.size());
    std::thread reader([&] {
      error_code e = 0;
      socket_recv_timed(client_end_profile, net.pair.b, wire.data(), wire.size(), 20000, &e);
    });
    error_code err = 0;
    EXPECT_EQ(send_blocks(static_cast<std::uint32_t>(size), &err), 1);
    reader.join();
    EXPECT_EQ(err, 0u);
    EXPECT_TRUE(wire == expected);
    // The chain goes on where the last block left it.
    EXPECT_EQ(std::memcmp(cip.running_iv, iv, 16), 0);
    file_reader_close(&file);
  }
}

TEST_F(BlockPipe, ShortFileFailsAsARead) {
  // The file loses its tail after it was opened: the size no longer holds.
  open_file(pattern_bytes(2 * std::size_t{FILE_BLOCK} + 5, 9));
  std::filesystem::resize_file(dir.at("f.bin"), FILE_BLOCK + 100);
  std::thread drain([&] {
    std::vector<std::uint8_t> sink(FILE_BLOCK);
    error_code e = 0;
    socket_recv_timed(client_end_profile, net.pair.b, sink.data(), sink.size(), 20000, &e);
  });
  error_code err = 0;
  EXPECT_EQ(send_blocks(2 * FILE_BLOCK + 5, &err), 0);
  drain.join();
  EXPECT_EQ(err, E_FILE_READ);
}

TEST_F(BlockPipe, ClosedPeerFailsAsASendAndStopsTheReader) {
  open_file(pattern_bytes(4 * std::size_t{FILE_BLOCK}, 3));
  loopback_close_b(&net.pair);
  error_code err = 0;
  EXPECT_EQ(send_blocks(4 * FILE_BLOCK, &err), 0);
  EXPECT_EQ(err, E_SEND);
}

}  // namespace
