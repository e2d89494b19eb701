// KVT.exe's --password-file: the password is the file's first line without
// its line end, and a file that cannot give one is named in a clear error.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "password_file.h"
#include "support/temp_dir.h"

namespace {

struct file_case {
  const char *name;
  std::optional<std::string> content;   // none: no such file
  int ok;
  const char *password_or_error;       // the password read, or a part of the error
};

TEST(DevicePasswordFile, FirstLineOrAClearError) {
  const std::string longest(32, 'p');
  const file_case cases[] = {
      {"missing file", std::nullopt, 0, "cannot read the password file "},
      {"empty file", "", 0, "holds no password on its first line"},
      {"empty first line", "\nsecond\n", 0, "holds no password on its first line"},
      {"CR LF alone", "\r\n", 0, "holds no password on its first line"},
      {"LF", "dev-pass\n", 1, "dev-pass"},
      {"CR LF", "dev-pass\r\n", 1, "dev-pass"},
      {"no line end", "dev-pass", 1, "dev-pass"},
      {"only the first line", "dev-pass\r\nother\r\n", 1, "dev-pass"},
      {"spaces are part of it", " two words \n", 1, " two words "},
      {"32 characters", longest + "\r\n", 1, longest.c_str()},
      {"33 characters", longest + "q\n", 0, "is longer than 32 characters"},
  };
  temp_dir folder;
  for (const file_case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".txt";
    if (c.content) folder.write(name, *c.content);
    const std::filesystem::path file = folder.at(name);
    std::string password = "unchanged", why;
    const int ok = read_password_file(file.string().c_str(), 32, &password, &why);
    EXPECT_EQ(ok, c.ok) << why;
    if (ok != c.ok) continue;
    if (ok) {
      EXPECT_EQ(password, c.password_or_error);
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.password_or_error), std::string::npos) << why;
      EXPECT_NE(why.find(file.string()), std::string::npos) << "the error names the file: " << why;
      EXPECT_EQ(password, "unchanged");
    }
  }
}

}  // namespace
