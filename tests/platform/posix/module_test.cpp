#include "platform/platform.h"
#include "platform/posix/path.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::string own_exe() {
  char buf[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST(PlatformModule, HostExecutableIsThisProgram) {
  char path[PATH_MAX];
  ASSERT_EQ(plat_host_exe_path(path, sizeof path), 1);
  EXPECT_EQ(path, own_exe());
  char small[4];
  EXPECT_EQ(plat_host_exe_path(small, sizeof small), 0);
}

TEST(PlatformModule, OwnModuleLinkedIntoTheProgramIsTheProgram) {
  char path[PATH_MAX];
  ASSERT_EQ(plat_own_module_path(path, sizeof path), 1);
  EXPECT_EQ(path, own_exe());
  EXPECT_EQ(path[0], '/');
}

// Loaded as a shared object, the module names its own file, also under a
// name of its own choosing, and that file carries the library's version.
TEST(PlatformModule, OwnModuleLoadedAsSharedObjectIsThatFile) {
  std::string renamed = std::string(KVT_PROBE_MODULE_FILE) + ".renamed.so";
  {
    std::FILE *in = std::fopen(KVT_PROBE_MODULE_FILE, "rb");
    std::FILE *out = std::fopen(renamed.c_str(), "wb");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) std::fwrite(buf, 1, n, out);
    std::fclose(in);
    std::fclose(out);
  }
  char real[PATH_MAX];
  for (const std::string &file : {std::string(KVT_PROBE_MODULE_FILE), renamed}) {
    SCOPED_TRACE(file);
    void *module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto own = reinterpret_cast<int (*)(char *, std::size_t)>(dlsym(module, "probe_own_module_path"));
    ASSERT_NE(own, nullptr);
    char path[PATH_MAX];
    ASSERT_EQ(own(path, sizeof path), 1);
    ASSERT_NE(realpath(file.c_str(), real), nullptr);
    EXPECT_STREQ(path, real);
    std::uint32_t ms = 0, ls = 0;
    EXPECT_EQ(plat_file_version(path, &ms, &ls), PLAT_VERSION_OK);
    EXPECT_EQ(ms, 0x00010002u);
    EXPECT_EQ(ls, 0x00000003u);
    dlclose(module);
  }
  std::remove(renamed.c_str());
}

TEST(PlatformPath, BackslashesBecomeSlashes) {
  EXPECT_EQ(posix_path("a\\b\\c.txt"), "a/b/c.txt");
  EXPECT_EQ(posix_path("\\root\\"), "/root/");
  EXPECT_EQ(posix_path("/already/posix"), "/already/posix");
  EXPECT_EQ(posix_path(""), "");
  EXPECT_EQ(posix_path(nullptr), "");
}

}  // namespace
