// The request exports of a process that has not initialised the client.
#include <gtest/gtest.h>

#include "KVT_xfer.h"
#include "support/capture_stdout.h"
#include "support/client_fixture.h"

TEST(RequestExports, RefuseBeforeInitialisation) {
  struct row {
    const char *name;
    bool (*call)();
  } rows[] = {
      {"cng", [] { return client_cng() == 0; }},
      {"delete", [] { return client_delete("x") == 0; }},
      {"get", [] { return client_get("x") == 0; }},
      {"modelcode", [] { return client_modelcode(nullptr) == 0; }},
      {"set_srv_tout", [] { return client_set_srv_tout(1, 1) == 0; }},
      {"user", [] { return client_user("a", "b") == 0; }},
      {"version", [] { return client_version() == nullptr; }},
      {"version2", [] { return client_version2() == nullptr; }},
      {"write", [] { return client_write("CNG") == 0; }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    capture_stdout out;
    EXPECT_TRUE(r.call());
    EXPECT_EQ(client_error(), 1u);
    EXPECT_EQ(out.finish(), "");
  }
}
