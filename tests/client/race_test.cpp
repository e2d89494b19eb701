// Calls of two host threads that meet in the client's shared state. The
// threads meet only through relaxed flags, which order nothing, so that a
// race detector sees every unguarded access of the library itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "KVT_xfer.h"
#include "platform/platform.h"
#include "support/client_fixture.h"
#include "support/wait_flag.h"

namespace {

class RaceClientSession : public client_test {};

// A background upload holds the session while the device keeps its answer;
// an opening on the host's thread is refused as busy meanwhile, then the
// device refuses the upload. Each call reports its own code.
TEST_F(RaceClientSession, RefusedOpeningWhileTheRunningSessionFails) {
  const struct {
    const char *name;
    char reply;
    error_code final_code;
    int final_report;
  } cases[] = {
      {"refused upload", 'n', 0x01040014, 5},
      {"accepted upload", 'o', 0x0001001B, 3},   // a session that succeeds writes no code
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    reset_reports();
    std::atomic<bool> put_arrived{false};
    std::atomic<bool> answer{false};
    fake_server fake;
    ASSERT_TRUE(fake.listen());
    fake.run([&](connection_context *xp) {
      error_code e = 0;
      if (!fake_recv_request(xp) || header_of(&xp->r_pac)->letter != 'P') return;
      put_arrived.store(true, std::memory_order_relaxed);
      wait_flag(answer, "go-ahead of the test for the fake device's answer");
      if (c.reply == 'n') {
        e = E_FILE_WRITE;
        send_ng_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, CLASS_PUT, &e);
      } else {
        header_of(&xp->s_pac)->len1 = 0;
        header_of(&xp->s_pac)->len2 = 0;
        packet_buffer_reserve(&xp->s_pac, 0, 0, &e);
        send_ok_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e);
      }
    });
    ASSERT_EQ(init_client(fake.port, local), 1);
    write_bytes(local / "a.bin", {});   // no data blocks: the request alone
    ASSERT_EQ(client_cb_put("a.bin", record_report), 1);

    wait_flag(put_arrived, "upload request at the fake device");
    EXPECT_EQ(client_get("f.bin"), 0);
    std::uint32_t code = 0;
    EXPECT_EQ(client_errmsg(&code), 1);
    EXPECT_EQ(code, 0x0001001Bu);
    answer.store(true, std::memory_order_relaxed);

    ASSERT_TRUE(reports().wait_final());
    EXPECT_EQ(reports().snapshot(), (std::vector<int>{1, c.final_report}));
    EXPECT_EQ(client_errmsg(&code), 1);
    EXPECT_EQ(code, c.final_code);
    fake.join();
  }
}

}  // namespace
