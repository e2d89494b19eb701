// Texts in fixed-size fields: the copy and the join that every path and
// account field goes through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/text.h"

namespace {

struct field_case {
  const char *what;
  std::string src;    // may hold zero bytes
  std::size_t size;
  bool ok;
};

TEST(TextField, CopiesWhatFitsAndRefusesTheRestWithAZeroField) {
  const field_case cases[] = {
      {"empty", "", 33, true},
      {"short", "abc", 33, true},
      {"one below the field", std::string(32, 'x'), 33, true},
      {"as long as the field", std::string(33, 'x'), 33, false},
      {"longer than the field", std::string(40, 'x'), 33, false},
      {"path of 255", std::string(255, 'p'), 256, true},
      {"path of 256", std::string(256, 'p'), 256, false},
      {"zero bytes inside are copied", std::string("ab\0cd", 5), 33, true},
  };
  for (const auto &c : cases) {
    char out[300];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(text_field(out, c.size, c.src.data(), c.src.size()), c.ok) << c.what;
    const std::size_t copied = c.ok ? c.src.size() : 0;
    EXPECT_EQ(std::memcmp(out, c.src.data(), copied), 0) << c.what;
    for (std::size_t i = copied; i < c.size; ++i) ASSERT_EQ(out[i], '\0') << c.what << " at " << i;
    // Nothing beyond the field is written.
    for (std::size_t i = c.size; i < sizeof out; ++i) ASSERT_EQ(out[i], 'Z') << c.what << " at " << i;
  }
}

TEST(TextField, NulTerminatedSourceIntoAnArray) {
  char field[33];
  std::memset(field, 'Z', sizeof field);
  EXPECT_TRUE(text_field(field, nullptr));
  EXPECT_EQ(std::string(field, sizeof field), std::string(33, '\0'));

  const std::string fits(32, 'a');
  EXPECT_TRUE(text_field(field, fits.c_str()));
  EXPECT_STREQ(field, fits.c_str());

  const std::string too_long(33, 'b');
  EXPECT_FALSE(text_field(field, too_long.c_str()));
  EXPECT_EQ(std::string(field, sizeof field), std::string(33, '\0'));

  // An unterminated source is read no further than the field can hold.
  char unterminated[33];
  std::memset(unterminated, 'c', sizeof unterminated);
  EXPECT_FALSE(text_field(field, unterminated));
}

struct join_case {
  const char *what;
  std::string a, b, c;
  bool ok;
};

TEST(TextJoin, JoinsWhatFitsAndLeavesTheBufferOtherwise) {
  const join_case cases[] = {
      {"all empty", "", "", "", true},
      {"folder and name", "C:\\root\\", "sub\\", "file.txt", true},
      {"255 in all", std::string(200, 'd'), "\\", std::string(54, 'n'), true},
      {"256 in all", std::string(200, 'd'), "\\", std::string(55, 'n'), false},
      {"one piece too long", std::string(256, 'd'), "", "", false},
  };
  for (const auto &c : cases) {
    char out[256];
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(text_join(out, sizeof out, {c.a, c.b, c.c}), c.ok) << c.what;
    if (c.ok)
      EXPECT_EQ(std::string(out), c.a + c.b + c.c) << c.what;
    else
      EXPECT_EQ(std::string(out, sizeof out), std::string(256, 'Z')) << c.what;
  }
}

TEST(TextJoin, AppendsToTheTextAlreadyInTheBuffer) {
  char out[16];
  ASSERT_TRUE(text_join(out, sizeof out, {"C:\\a"}));
  ASSERT_TRUE(text_join(out, sizeof out, {out, "\\", "bc"}));
  EXPECT_STREQ(out, "C:\\a\\bc");
  // A refused append keeps the text as it was.
  EXPECT_FALSE(text_join(out, sizeof out, {out, "\\", "0123456789"}));
  EXPECT_STREQ(out, "C:\\a\\bc");
  // Exactly full: 15 characters and the terminator.
  ASSERT_TRUE(text_join(out, sizeof out, {out, "\\", "0123456"}));
  EXPECT_STREQ(out, "C:\\a\\bc\\0123456");
}

}  // namespace
