// A whole-root delete keeps the protected names as the file system compares
// names: on Windows a name in another ASCII case is the same file or folder
// that the device application opens; on POSIX its bytes differ, so it goes.
#include <gtest/gtest.h>

#include <cstring>

#include "server/delete.h"
#include "server/state.h"
#include "support/temp_dir.h"

namespace {

#if defined(_WIN32)
constexpr bool names_fold_case = true;
#else
constexpr bool names_fold_case = false;
#endif

struct name_case {
  const char *file;        // made below the root, then the whole root is deleted
  bool kept_by_case;       // kept where names are compared without regard to case
  bool kept_by_bytes;      // kept where names are compared byte for byte
};

const name_case cases[] = {
    {"KVT.ini", true, true},
    {"USER.bin", true, true},
    {"LOG/a.txt", true, true},
    {"SSL/b.txt", true, true},
    {"sub/KVT.ini", true, true},
    {"kvt.ini", true, false},
    {"user.BIN", true, false},
    {"Log/a.txt", true, false},
    {"ssl/b.txt", true, false},
    {"sub/KVT.INI", true, false},
    {"sub/User.Bin", true, false},
    // Near names are not protected names.
    {"kvt.ini.bak", false, false},
    {"LOGS/a.txt", false, false},
    {"sub/log/a.txt", false, false},
};

}  // namespace

TEST(ProtectedNameCase, WholeRootDeleteKeepsNamesAsTheFileSystemComparesThem) {
  for (const name_case &nc : cases) {
    SCOPED_TRACE(nc.file);
    temp_dir tree;
    ASSERT_TRUE(tree.ok());
    std::strcpy(server_state.root, root_text(tree.path).c_str());
    tree.write(nc.file);
    error_code err = 0;
    server_delete_dir(server_state.root, &err);
    std::memset(server_state.root, 0, sizeof server_state.root);
    EXPECT_EQ(tree.exists(nc.file), names_fold_case ? nc.kept_by_case : nc.kept_by_bytes);
  }
}
