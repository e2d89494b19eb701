#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/unique_name.h"

namespace {

std::string base_name(const std::string &path) {
  auto at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The tests run in the folder that holds KVT_xfer.dll.
TEST(Win32Version, TheDllCarriesItsFileVersion) {
  std::uint32_t ms = 0, ls = 0;
  ASSERT_EQ(plat_file_version("KVT_xfer.dll", &ms, &ls), PLAT_VERSION_OK);
  EXPECT_EQ(ms, 0x00010002u);
  EXPECT_EQ(ls, 0x00000003u);
  EXPECT_EQ(ms, KVT_FILE_VERSION_MS);
  EXPECT_EQ(ls, KVT_FILE_VERSION_LS);

  char exe[MAX_PATH] = {};
  ASSERT_EQ(plat_host_exe_path(exe, sizeof exe), 1);
  ms = ls = 5;
  EXPECT_EQ(plat_file_version(exe, &ms, &ls), PLAT_VERSION_NONE);   // test programs carry none
  EXPECT_EQ(ms, 5u);
}

TEST(Win32Module, OwnPathFollowsTheLoadedDll) {
  char exe[MAX_PATH] = {}, own[MAX_PATH] = {};
  ASSERT_EQ(plat_host_exe_path(exe, sizeof exe), 1);
  ASSERT_EQ(plat_own_module_path(own, sizeof own), 1);
  EXPECT_STREQ(own, exe);   // no module named KVT_xfer yet

  HMODULE dll = LoadLibraryW(L"KVT_xfer.dll");
  ASSERT_NE(dll, nullptr);
  ASSERT_EQ(plat_own_module_path(own, sizeof own), 1);
  EXPECT_STREQ(base_name(own).c_str(), "KVT_xfer.dll");
  std::uint32_t ms = 0, ls = 0;
  EXPECT_EQ(plat_file_version(own, &ms, &ls), PLAT_VERSION_OK);
  EXPECT_EQ(ms, 0x00010002u);
  FreeLibrary(dll);
}

TEST(Win32Dir, AttributeWordIsTheSystemsOwn) {
  const std::string dir = unique_name("w32attr_");
  const std::string file = dir + "\\hidden.txt";
  ASSERT_EQ(plat_mkdir(dir.c_str()), 0);
  std::FILE *f = plat_fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  plat_dir *d = plat_dir_open(dir.c_str());
  ASSERT_NE(d, nullptr);
  char name[MAX_PATH];
  std::uint32_t attributes = 0, file_attributes = 0;
  while (plat_dir_next(d, name, sizeof name, &attributes) == 1)
    if (std::strcmp(name, "hidden.txt") == 0) file_attributes = attributes;
  plat_dir_close(d);
  EXPECT_EQ(file_attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            static_cast<std::uint32_t>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(plat_remove(file.c_str()), 0);
  EXPECT_EQ(plat_rmdir(dir.c_str()), 0);
}

}  // namespace
