// Uploads and downloads whose link is cut at every boundary of the exchange,
// by an orderly close and by a reset: the target keeps exactly its old or
// exactly its new content with nothing beside it, a failure is reported
// unless every byte passed, and the device serves the next client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "KVT_xfer.h"
#include "common/socket_io.h"
#include "support/client_fixture.h"
#include "support/cutting_proxy.h"
#include "support/test_client.h"

namespace {

constexpr std::uint64_t kBlock = 8 * 1024 * 1024;
constexpr const char *kRemote = "sub\\file.bin";

std::uint64_t padded16(std::uint64_t n) { return (n + 15) & ~std::uint64_t{15}; }

struct road {
  const char *name;
  bool upload;
  std::size_t size;   // the new version's size; its last block is short
  cut_direction dir;
};
void PrintTo(const road &r, std::ostream *os) { *os << r.name; }

// What one direction of a session carries, piece by piece as the receiver
// reads it, and where the target's content is decided.
struct wire_plan {
  std::vector<std::uint64_t> pieces;
  std::uint64_t total = 0;
  std::uint64_t keep_below = 0;   // a cut before this many bytes keeps the old content
  std::uint64_t commit_at = 0;    // a cut from this many bytes on finds the new content
  std::uint64_t success_at = 0;   // the call succeeds only from here on
};

wire_plan plan_for(const road &r) {
  const std::uint64_t login_msg = 16 + padded16(std::strlen(test_login())) + padded16(std::strlen(test_password()));
  const std::vector<std::uint64_t> opening_out = {16, login_msg};   // 'C', 'L'
  // The 'C' reply carries a 4-byte part and the 16-byte challenge; 'L' an empty 'o'.
  const std::vector<std::uint64_t> opening_back = {16 + 16 + 16, 16};
  std::vector<std::uint64_t> blocks;
  for (std::uint64_t left = r.size; left > 0; left -= std::min(left, kBlock)) blocks.push_back(padded16(std::min(left, kBlock)));
  const std::uint64_t request = 16, path = padded16(std::strlen(kRemote));

  wire_plan p;
  const bool out = r.dir == cut_direction::to_device;
  p.pieces = out ? opening_out : opening_back;
  if (r.upload && out) {
    p.pieces.insert(p.pieces.end(), {request, path});
    p.pieces.insert(p.pieces.end(), blocks.begin(), blocks.end());
  } else if (r.upload) {
    p.pieces.push_back(16);   // the 'o' to the 'P'
  } else if (out) {
    p.pieces.insert(p.pieces.end(), {request, path});
  } else {
    p.pieces.push_back(16);   // the 'o' header with the size
    p.pieces.insert(p.pieces.end(), blocks.begin(), blocks.end());
  }
  for (std::uint64_t n : p.pieces) p.total += n;
  std::uint64_t opening_back_total = 0;
  for (std::uint64_t n : opening_back) opening_back_total += n;

  // Every session ends with a message to the client: a cut towards the
  // device always loses the reply, a cut towards the client after its last
  // byte loses nothing.
  p.success_at = out ? p.total + 1 : p.total;
  if (r.upload && out) {
    // Once the last block has passed the device may store the file before it
    // sees the cut.
    p.keep_below = p.total;
    p.commit_at = p.total + 1;
  } else if (r.upload) {
    // The device answers the 'P' only once the file is stored.
    p.keep_below = p.commit_at = opening_back_total + 1;
  } else {
    p.keep_below = p.commit_at = p.success_at;
  }
  return p;
}

// Every piece's end, a byte either side, and one byte past the whole.
std::vector<std::uint64_t> cut_points(const wire_plan &p) {
  std::set<std::uint64_t> at;
  std::uint64_t end = 0;
  at.insert(0);
  at.insert(1);
  for (std::uint64_t n : p.pieces) {
    end += n;
    at.insert({end - 1, end, end + 1});
  }
  return {at.begin(), at.end()};
}

std::vector<std::string> entries_in(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CutTransfer : public client_test, public ::testing::WithParamInterface<road> {
 protected:
  void SetUp() override {
    client_test::SetUp();
    // A fault that leaves a side waiting shows as a failure, not a hang.
    server_send_timeout = 15000;
    server_recv_timeout = 15000;
    serve();
    ASSERT_EQ(client_set_tout(15000, 15000), 1);
  }
  void TearDown() override {
    server.stop();
    server_send_timeout = 120000;
    server_recv_timeout = 120000;
    client_set_tout(120000, 120000);
    client_test::TearDown();
  }
};

TEST_P(CutTransfer, TargetIsOldOrNewAndTheDeviceServesOn) {
  const road &r = GetParam();
  const wire_plan plan = plan_for(r);
  const auto old_data = pattern_bytes(r.size / 3 + 5, 7);
  const auto new_data = pattern_bytes(r.size, 8);
  const fs::path device_file = root / "sub" / "file.bin";
  const fs::path local_file = local / "sub" / "file.bin";
  const fs::path target = r.upload ? device_file : local_file;
  const auto probe = pattern_bytes(40, 9);
  write_bytes(root / "probe.bin", probe);

  for (std::uint64_t n : cut_points(plan)) {
    for (cut_kind how : {cut_kind::clean, cut_kind::reset}) {
      SCOPED_TRACE(testing::Message() << "cut after " << n << " of " << plan.total << " bytes, "
                                      << (how == cut_kind::clean ? "closed" : "reset"));
      write_bytes(r.upload ? local_file : device_file, new_data);
      write_bytes(target, old_data);

      cutting_proxy proxy;
      ASSERT_TRUE(proxy.start(server.port, r.dir, n, how));
      ASSERT_EQ(init_client(proxy.port(), local), 1);
      const int result = r.upload ? client_put(kRemote) : client_get(kRemote);
      proxy.join();
      // The plan matches the wire: an uncut session moves exactly its total.
      if (n > plan.total) {
        EXPECT_FALSE(proxy.cut_made());
        EXPECT_EQ(r.dir == cut_direction::to_device ? proxy.passed_to_device() : proxy.passed_to_client(), plan.total);
      }
      // A reset drops what still waits in the relay's queue towards the
      // client, so the client may see the cut earlier than counted: from the
      // last byte on, success is then possible but not certain.
      const bool may_lag = how == cut_kind::reset && proxy.cut_made() && r.dir == cut_direction::to_client;
      if (!may_lag || n < plan.success_at) {
        EXPECT_EQ(result, n >= plan.success_at ? 1 : 0) << std::hex << client_error();
      }

      // The next client is served; being served also means the device has
      // finished with the cut connection.
      test_client next;
      ASSERT_TRUE(tc_open(&next, server.port, test_login(), test_password()));
      std::vector<std::uint8_t> served;
      EXPECT_EQ(tc_get(&next, "probe.bin", &served), 'o');
      EXPECT_TRUE(served == probe);
      tc_close(&next);

      const auto now = read_bytes(target);
      // The device decides an upload's content before its reply; a download's
      // depends on what reached the client.
      const bool content_may_lag = may_lag && !r.upload;
      if (n < plan.keep_below)
        EXPECT_TRUE(now == old_data) << "size " << now.size();
      else if (n >= plan.commit_at && !content_may_lag)
        EXPECT_TRUE(now == new_data) << "size " << now.size();
      else
        EXPECT_TRUE(now == old_data || now == new_data) << "size " << now.size();
      // Success never leaves the old content; a failed download never the new.
      if (result == 1) {
        EXPECT_TRUE(now == new_data);
      }
      if (result == 0 && !r.upload) {
        EXPECT_TRUE(now == old_data);
      }
      if (!r.upload) {
        EXPECT_TRUE(read_bytes(device_file) == new_data);
      }
      EXPECT_EQ(entries_in(target.parent_path()), std::vector<std::string>{"file.bin"});
    }
  }
}

// 8 MiB + 17 bytes: a whole block and a short one; 100 bytes: one short block.
const road roads[] = {
    {"UploadTwoBlocksCutTowardsDevice", true, kBlock + 17, cut_direction::to_device},
    {"UploadTwoBlocksCutTowardsClient", true, kBlock + 17, cut_direction::to_client},
    {"UploadOneBlockCutTowardsDevice", true, 100, cut_direction::to_device},
    {"UploadOneBlockCutTowardsClient", true, 100, cut_direction::to_client},
    {"DownloadTwoBlocksCutTowardsDevice", false, kBlock + 17, cut_direction::to_device},
    {"DownloadTwoBlocksCutTowardsClient", false, kBlock + 17, cut_direction::to_client},
    {"DownloadOneBlockCutTowardsDevice", false, 100, cut_direction::to_device},
    {"DownloadOneBlockCutTowardsClient", false, 100, cut_direction::to_client},
};

INSTANTIATE_TEST_SUITE_P(Roads, CutTransfer, ::testing::ValuesIn(roads),
                         [](const ::testing::TestParamInfo<road> &p) { return std::string(p.param.name); });

}  // namespace
