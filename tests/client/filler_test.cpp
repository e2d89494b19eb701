// The filler word of every header the client sends stays within 0..32767,
// whichever road the message takes (requests, streamed uploads, the tree
// workers' messages).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KVT_xfer.h"
#include "support/client_fixture.h"
#include "support/fake_device.h"
#include "support/numbered.h"
#include "support/time_limit.h"

namespace {

// A device that answers every request of one connection with an empty 'o'
// and keeps the deciphered header of each.
void record_headers(fake_server *fake, std::vector<packet_header> *seen) {
  fake->run_unopened([seen](connection_context *xp) {
    std::uint8_t challenge[16];
    for (int i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(0x5B * i + 3);
    if (!fake_device_handshake(xp, challenge, 30000, seen)) return;
    while (fake_recv_request(xp)) {
      seen->push_back(*header_of(&xp->r_pac));
      error_code e = 0;
      header_of(&xp->s_pac)->len1 = 0;
      header_of(&xp->s_pac)->len2 = 0;
      if (!send_ok_reply(server_end_profile, xp->socket, &xp->cip, &xp->s_pac, &e)) return;
    }
  });
}

using ClientFillers = client_test;

TEST_F(ClientFillers, EveryHeaderSentHoldsAFillerOf0To32767) {
  write_bytes(local / "one.bin", pattern_bytes(40, 1));
  for (int i = 0; i < 6; ++i) write_bytes(local / "tree" / numbered("f", i), pattern_bytes(30 + i, 2));
  const struct {
    const char *name;
    std::function<int()> call;
    std::string letters;
  } cases[] = {
      {"tree upload", [] { return client_put("tree\\"); }, "CLPPPPPP"},
      {"single upload", [] { return client_put("one.bin"); }, "CLP"},
      {"delete", [] { return client_delete("gone.bin"); }, "CLF"},
      {"item write", [] { return client_cng(); }, "CLW"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fake_server fake;
    ASSERT_TRUE(fake.listen());
    std::vector<packet_header> seen;
    record_headers(&fake, &seen);
    ASSERT_EQ(init_client(fake.port, local), 1);
    {
      time_limit limit(20, std::string("end of the ") + c.name + " against the recording device");
      EXPECT_EQ(c.call(), 1) << client_error();
      fake.join();
    }
    std::string letters;
    for (const packet_header &h : seen) {
      letters += static_cast<char>(h.letter);
      EXPECT_LE(h.filler, 0x7FFFu) << h.letter;
    }
    EXPECT_EQ(letters, c.letters);
  }
}

}  // namespace
