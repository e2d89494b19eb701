// The library's own version as text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/version.h"
#include "platform/platform.h"

namespace {

struct format_case {
  std::uint32_t ms;
  std::uint32_t ls;
  const char *text;
};

TEST(VersionText, Format) {
  const format_case cases[] = {
      {0x00010002u, 0x00000003u, "1.2.0.3"},
      {0u, 0u, "0.0.0.0"},
      {0x000A0014u, 0x001E0028u, "10.20.30.40"},
      {0x80000001u, 0x00018000u, "32768.1.1.32768"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, "65535.65535.65535.65535"},
  };
  for (const auto &c : cases) {
    char out[32];
    std::memset(out, 'Z', sizeof out);
    format_file_version(out, c.ms, c.ls);
    EXPECT_STREQ(out, c.text);
    // Nothing is written after the terminator, so 24 bytes always suffice.
    for (std::size_t i = std::strlen(c.text) + 1; i < sizeof out; ++i) EXPECT_EQ(out[i], 'Z') << c.text;
  }
  char widest[24];
  format_file_version(widest, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(std::strlen(widest), 23u);
}

TEST(VersionText, BothEndsReportTheOwnVersion) {
  for (auto reader : {&client_dll_version, &server_dllver_impl}) {
    char out[24];
    std::memset(out, 'Z', sizeof out);
    reader(out);
    EXPECT_STREQ(out, "1.2.0.3");
    reader(nullptr);   // nothing to write into: nothing happens
  }
}

TEST(VersionText, LibraryFileCarriesItsVersion) {
  std::uint32_t ms = 0;
  std::uint32_t ls = 0;
  ASSERT_EQ(plat_file_version(KVT_LIBRARY_FILE, &ms, &ls), PLAT_VERSION_OK) << KVT_LIBRARY_FILE;
  char out[24];
  format_file_version(out, ms, ls);
  EXPECT_STREQ(out, "1.2.0.3");
}

}  // namespace
