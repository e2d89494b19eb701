// Attaching the library resets both ends and nothing else.
#include <gtest/gtest.h>

#include <cstring>

#include "client/settings.h"
#include "platform/attach.h"
#include "server/state.h"

namespace {

// Looks at all n bytes instead of stopping at the first terminator, so text left behind an early
// zero byte is still found.
bool all_zero(const char *p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Reads the state without calling library_attach, so it depends on running before any test in this
// process that leaves these fields set.
TEST(LibraryEntry, StartsWithBothEndsReset) {
  // The load-time entry has run before the test program's main.
  EXPECT_EQ(client_settings.initialised, 0u);
  EXPECT_EQ(client_settings.last_error, 0u);
  EXPECT_EQ(server_state.last_error, 0u);
  EXPECT_EQ(server_state.running.load(), 0u);
}

TEST(LibraryEntry, AttachResetsClientThenServer) {
  client_settings.initialised = 1;
  client_settings.last_error = 0x00020005u;
  std::strcpy(client_settings.server_address, "127.0.0.1");
  client_settings.port = 8080;
  std::strcpy(client_settings.login, "user");
  // Fills all but the last byte, so a reset that only cut the string at its first byte would leave
  // 'p' bytes for all_zero to find.
  std::memset(client_settings.password, 'p', sizeof client_settings.password - 1);
  std::strcpy(client_settings.model_text, "M1");
  // The pointer aims into the same structure, so the reset has to null it as well as clear the
  // text behind it.
  client_settings.model = client_settings.model_text;
  std::strcpy(client_settings.local_dir, "C:\\work\\");

  server_state.last_error = 0x01030012u;
  // Only the flag is set; no server runs here, so the reset has nothing to stop.
  server_state.running = 1;
  // Every byte is filled, with no terminator, so only a clear of the full array passes the check
  // below.
  std::memset(server_state.root, 'r', sizeof server_state.root);
  server_state.cng_count = 7;
  std::strcpy(server_state.model_text, "M2");
  server_state.model = server_state.model_text;

  library_attach();

  EXPECT_EQ(client_settings.initialised, 0u);
  EXPECT_EQ(client_settings.last_error, 0u);
  EXPECT_TRUE(all_zero(client_settings.server_address, sizeof client_settings.server_address));
  EXPECT_EQ(client_settings.port, 0u);
  EXPECT_TRUE(all_zero(client_settings.login, sizeof client_settings.login));
  EXPECT_TRUE(all_zero(client_settings.password, sizeof client_settings.password));
  EXPECT_TRUE(all_zero(client_settings.model_text, sizeof client_settings.model_text));
  EXPECT_EQ(client_settings.model, nullptr);

  EXPECT_EQ(server_state.last_error, 0u);
  EXPECT_EQ(server_state.running.load(), 0u);
  EXPECT_TRUE(all_zero(server_state.root, sizeof server_state.root));

  // What the entry does not own stays as it was.
  EXPECT_STREQ(client_settings.local_dir, "C:\\work\\");
  EXPECT_EQ(server_state.cng_count.load(), 7u);
  EXPECT_STREQ(server_state.model_text, "M2");
}

}  // namespace
