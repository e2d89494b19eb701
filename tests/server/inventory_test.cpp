// The version inventory of a folder made at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "server/state.h"
#include "server/version_inventory.h"
#include "support/capture_stdout.h"
#include "support/files.h"
#include "support/pe_image.h"
#include "support/temp_dir.h"

namespace {


constexpr std::uint32_t version(unsigned a, unsigned b) { return a << 16 | b; }

class Inventory : public testing::Test {
 protected:
  temp_dir tree;
  error_code err = 0;

  void TearDown() override { server_state.model = nullptr; }
  void set_model(const char *m) {
    std::strcpy(server_state.model_text, m);
    server_state.model = server_state.model_text;
  }
  void pe(const std::string &name, std::uint32_t ms, std::uint32_t ls) {
    ASSERT_TRUE(pe_image::write_file(tree.at(name).string(), pe_image::with_version(ms, ls)));
  }
  std::string inventory() {
    std::uint32_t len = 0;
    char *text = server_version_inventory_of(root_text(tree.path).c_str(), &len, &err);
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return {};
    std::string s(text, len);
    EXPECT_EQ(std::strlen(text), len);
    std::free(text);
    return s;
  }
};

// "{"k":"v","k2":"v2"}" into its members; fails the test on any other shape.
std::map<std::string, std::string> members(const std::string &text) {
  std::map<std::string, std::string> out;
  EXPECT_GE(text.size(), 2u);
  EXPECT_EQ(text.front(), '{');
  EXPECT_EQ(text.back(), '}');
  std::string body = text.substr(1, text.size() - 2);
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t k1 = body.find('"', at), k2 = body.find('"', k1 + 1);
    std::size_t v1 = body.find('"', k2 + 1), v2 = body.find('"', v1 + 1);
    EXPECT_EQ(k1, at);
    EXPECT_EQ(body.substr(k2 + 1, v1 - k2 - 1), ":");
    out[body.substr(k1 + 1, k2 - k1 - 1)] = body.substr(v1 + 1, v2 - v1 - 1);
    at = v2 + 1;
    if (at < body.size()) {
      EXPECT_EQ(body[at], ',');
      ++at;
    }
  }
  return out;
}

TEST_F(Inventory, SingleExecutableKeyedByNameOrByModel) {
  pe("KVT.exe", version(1, 0), version(0, 1));
  EXPECT_EQ(inventory(), "{\"KVT.exe\":\"1.0.0.1\"}");
  set_model("KVT4-A2");
  std::string text = inventory();
  EXPECT_EQ(text, "{\"KVT4-A2\":\"1.0.0.1\"}");
  EXPECT_EQ(text.size(), 21u);
}

TEST_F(Inventory, TakesOnlyExeAndDllNamesAndKeysTheApplicationByModel) {
  set_model("KVT90-A");
  pe("KVT.exe", version(2, 1), version(0, 5));
  pe("KVT_xfer.dll", version(1, 2), version(0, 3));
  pe("readme.EXE", version(9, 9), version(9, 9));
  pe("setup.exe.config", version(65535, 0), version(1, 65535));
  tree.write("old.dll.bak", "not an image");
  ASSERT_TRUE(pe_image::write_file(tree.at("bare.dll").string(), pe_image::without_version()));
  tree.folder("plugins.dll");
  tree.write("notes.txt");

  std::map<std::string, std::string> expected = {
      {"KVT90-A", "2.1.0.5"}, {"KVT_xfer.dll", "1.2.0.3"}, {"setup.exe.config", "65535.0.1.65535"},
      {"old.dll.bak", "0.0.0.0"}, {"bare.dll", "0.0.0.0"}};
  EXPECT_EQ(members(inventory()), expected);
}

TEST_F(Inventory, ApplicationNameInOtherLetterCaseKeepsItsOwnKey) {
  set_model("KVT90-A");
  pe("kvt.exe", version(3, 0), version(12, 1));
  EXPECT_EQ(inventory(), "{\"kvt.exe\":\"3.0.12.1\"}");
}

TEST_F(Inventory, NoMemberGivesEmptyBraces) {
  tree.write("readme.txt");
  EXPECT_EQ(inventory(), "{}");
  std::uint32_t len = 0;
  char *text = server_version_inventory_of((root_text(tree.path) + "missing\\").c_str(), &len, &err);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, len), "{}");
  std::free(text);
}

TEST_F(Inventory, EveryMemberTracesTheTextSoFar) {
  pe("a.exe", version(1, 0), version(0, 0));
  pe("b.dll", version(2, 0), version(0, 0));
  pe("c.dll", version(3, 0), version(0, 0));
  std::string text;
  std::vector<std::string> lines = traced([&] { text = inventory(); });
  ASSERT_EQ(lines.size(), 3u);
  std::string expected_last = text;
  expected_last.back() = ',';
  EXPECT_EQ(lines[2], expected_last);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i + 1].compare(0, lines[i].size(), lines[i]), 0) << "each line extends the one before";
    EXPECT_EQ(lines[i].back(), ',');
  }
}

TEST_F(Inventory, DamagedImageGivesNoVersionAndNoFault) {
  std::vector<std::uint8_t> image = pe_image::with_version(version(4, 0), version(0, 0));
  for (std::size_t cut : {std::size_t{0x2F0}, std::size_t{0x260}, std::size_t{0x210}, std::size_t{0x100}}) {
    std::vector<std::uint8_t> part(image.begin(), image.begin() + static_cast<long>(cut));
    ASSERT_TRUE(pe_image::write_file(tree.at("broken.dll").string(), part));
    std::map<std::string, std::string> m = members(inventory());
#if !defined(_WIN32)
    // Our own reader gives no version for an image cut short; the Windows
    // services read what they find.
    if (m.count("broken.dll")) {
      EXPECT_EQ(m["broken.dll"], "0.0.0.0") << "cut at " << cut;
    }
#endif
  }
}

}  // namespace
