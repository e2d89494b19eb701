// kvt's reading of the library's error words.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "describe.h"

// A code is read as a mark in the top byte, a stage in the next and a reason in the low half:
// 0x01030012 is device mark 01, stage 03 (download), reason 0x12. Stage 0 reads as a local check.
// An unknown stage or reason is worded as such while the known parts are still described.
TEST(PcToolDescribe, StageDeviceMarkAndReason) {
  struct row {
    std::uint32_t code;
    const char *meaning;
  } rows[] = {
      {0x01030012, "download: reported by the device: no such file, or it cannot be read"},
      {0x00010000, "connect: cannot connect to the server (no server, or not an IPv4 address)"},
      {0x01010000, "connect: reported by the device: failed"},
      {0x00020005, "login: the connection was closed or a receive failed"},
      {0x0000001A, "local check: aborted"},
      {0x00000013, "local check: a folder cannot be listed"},
      {0x00040003, "upload: a path or text is too long, missing or refused"},
      {0x010A0017, "item write: reported by the device: unknown item"},
      {0x000C0008, "model check: refused: wrong account or model"},
      {0x0000001B, "local check: another session is open in this process"},
      {0x010F0017, "unknown stage: reported by the device: unknown item"},
      {0x0003000B, "download: unknown reason"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(describe_code(r.code), r.meaning);
  }
}
