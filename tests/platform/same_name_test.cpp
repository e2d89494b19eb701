// Names compared as the platform's file system compares them.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

#if defined(_WIN32)
constexpr bool folds_case = true;
#else
constexpr bool folds_case = false;
#endif

struct pair_case {
  const char *a;
  const char *b;
  bool same_by_case;    // without regard to ASCII case
  bool same_by_bytes;
};

const pair_case pairs[] = {
    {"KVT.ini", "KVT.ini", true, true},
    {"KVT.ini", "kvt.INI", true, false},
    {"LOG", "log", true, false},
    {"az@[`{", "AZ@[`{", true, false},     // only letters fold: '@' '[' '`' '{' border them
    {"@", "`", false, false},
    {"[", "{", false, false},
    {"KVT.ini", "KVT.ini.old", false, false},
    {"KVT.ini", "KVT.in", false, false},
    {"", "", true, true},
    {"\xC4", "\xE4", false, false},        // bytes above 0x7F never fold
    {"a\xE4", "A\xE4", true, false},
};

}  // namespace

TEST(PlatformSameName, ComparesAsTheFileSystemDoes) {
  for (const pair_case &pc : pairs) {
    SCOPED_TRACE(testing::Message() << '"' << pc.a << "\" / \"" << pc.b << '"');
    const bool expected = folds_case ? pc.same_by_case : pc.same_by_bytes;
    EXPECT_EQ(plat_same_name(pc.a, pc.b), expected);
    EXPECT_EQ(plat_same_name(pc.b, pc.a), expected);
  }
}
