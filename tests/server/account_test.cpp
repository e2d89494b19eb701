// The account file and 'U'.
#include <cstring>

#include "KVT_xfer.h"
#include "common/files.h"
#include "kvt_deployment.h"
#include "server/account.h"
#include "server/state.h"
#include "support/odd_entries.h"
#include "support/server_fixture.h"

namespace fs = std::filesystem;

namespace {

class AccountFile : public ::testing::Test {
 protected:
  temp_dir folder;
  void SetUp() override {
    server_state.last_error = 0;
    ASSERT_EQ(server_current(root_text(folder.path / "root").c_str()), 1);
  }
  fs::path file() const { return folder.path / "root" / "USER.bin"; }
};

// Key material that differs from the deployment's.
const account_material other_keys{"11111111111111111111111111111111", "22222222222222222222222222222222",
                                  "3333333333333333"};

int no_random(void *, std::size_t) { return 0; }

}  // namespace

TEST_F(AccountFile, round_trips_through_64_enciphered_bytes) {
  struct account_case {
    std::string login;
    std::string password;
  };
  const account_case cases[] = {
      {"ab", ""},
      {std::string(32, 'L'), std::string(32, 'P')},
      {"", "only-password"},
  };
  for (const auto &ac : cases) {
    SCOPED_TRACE(ac.login + "/" + ac.password);
    error_code err = 0;
    // The root folder does not exist before the first write: it is made.
    ASSERT_EQ(server_account_write(ac.login.c_str(), static_cast<std::uint32_t>(ac.login.size()), ac.password.c_str(),
                                   static_cast<std::uint32_t>(ac.password.size()), &err),
              1);
    ASSERT_EQ(fs::file_size(file()), 64u);
    const auto bytes = read_bytes(file());
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), ac.password.begin(), ac.password.end()) == bytes.end() ||
                  ac.password.empty(),
              true);
    std::memset(server_state.account_login, 'z', 33);
    std::memset(server_state.account_password, 'z', 33);
    ASSERT_EQ(server_account_read(&err), 1);
    EXPECT_EQ(std::string(server_state.account_login), ac.login);
    EXPECT_EQ(std::string(server_state.account_password), ac.password);
  }
  EXPECT_EQ(names_in(folder.path / "root"), std::vector<std::string>{"USER.bin"});
}

TEST_F(AccountFile, other_key_material_reads_other_texts) {
  error_code err = 0;
  ASSERT_EQ(server_account_write_with(&other_keys, "maker", 5, "hidden", 6, &err), 1);
  ASSERT_EQ(server_account_read(&err), 1);
  EXPECT_NE(std::string(server_state.account_login), "maker");
  EXPECT_NE(std::string(server_state.account_password), "hidden");
  ASSERT_EQ(server_account_read_with(&other_keys, &err), 1);
  EXPECT_EQ(std::string(server_state.account_login), "maker");
  EXPECT_EQ(std::string(server_state.account_password), "hidden");
}

TEST_F(AccountFile, a_failed_write_keeps_file_and_account) {
  error_code err = 0;
  ASSERT_EQ(server_account_write("first", 5, "one", 3, &err), 1);
  const auto before = read_bytes(file());
  // No temporary file can be made.
  temp_file_set_random(no_random);
  EXPECT_EQ(server_account_write("second", 6, "two", 3, &err), 0);
  temp_file_set_random(nullptr);
  EXPECT_EQ(err, E_FILE_WRITE);
  EXPECT_EQ(read_bytes(file()), before);
  EXPECT_EQ(names_in(folder.path / "root"), std::vector<std::string>{"USER.bin"});
  EXPECT_STREQ(server_state.account_login, "first");
  EXPECT_STREQ(server_state.account_password, "one");
}

TEST_F(AccountFile, a_write_leaves_what_stands_beside_the_file_alone) {
  for (odd_kind kind : odd_kinds) {
    SCOPED_TRACE(odd_name(kind));
    const fs::path beside = folder.path / "root" / "USER.bin.~kv";
    const fs::path outside = folder.path / "outside.bin";
    fs::create_directories(folder.path / "root");
    if (!make_odd_entry(kind, beside, outside)) continue;   // not on this platform
    error_code err = 0;
    EXPECT_EQ(server_account_write("name", 4, "word", 4, &err), 1);
    EXPECT_EQ(fs::file_size(file()), 64u);
    EXPECT_EQ(odd_entry_change(kind, beside, outside), "");
    EXPECT_EQ(names_in(folder.path / "root"), (std::vector<std::string>{"USER.bin", "USER.bin.~kv"}));
    fs::remove(beside);
  }
}

TEST_F(AccountFile, reading_refuses_a_missing_or_short_file_and_a_long_root) {
  error_code err = 0;
  EXPECT_EQ(server_account_read(&err), 0);
  EXPECT_EQ(err, E_FILE_READ);
  fs::create_directories(folder.path / "root");
  write_bytes(file(), pattern_bytes(63));
  EXPECT_EQ(server_account_read(&err), 0);
  EXPECT_EQ(err, E_FILE_READ);
  std::string root248(247, 'r');
  root248 += '\\';
  std::memcpy(server_state.root, root248.c_str(), root248.size() + 1);
  EXPECT_EQ(server_account_read(&err), 0);
  EXPECT_EQ(err, E_BAD_TEXT);
  EXPECT_EQ(server_account_write("a", 1, "b", 1, &err), 0);
  EXPECT_EQ(err, E_BAD_TEXT);
}

TEST_F(AccountFile, a_missing_root_is_made_in_either_spelling) {
  // The library's own form ('\\' between names) and a native POSIX form
  // ('/' between names, the '\\' that server_current adds at the end).
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "'/'" : "'\\'");
    const fs::path dir = folder.path / (native ? "slash" : "back") / "new" / "root";
    std::string text = root_text(dir);
    if (native) text = dir.generic_string();
    ASSERT_EQ(server_current(text.c_str()), 1);
    server_state.last_error = 0;
    ASSERT_EQ(server_account("who", "pw"), 1);
    EXPECT_EQ(server_state.last_error, 0u);
    EXPECT_EQ(fs::file_size(dir / "USER.bin"), 64u);
  }
}

TEST_F(AccountFile, without_a_file_the_default_credential_is_written) {
  ASSERT_EQ(server_account(nullptr, nullptr), 1);
  uint32_t code = 0;
  ASSERT_EQ(server_errmsg(&code), 1);
  EXPECT_EQ(code, E_FILE_READ);
  EXPECT_STREQ(server_state.account_login, KVT_DEFAULT_CREDENTIAL);
  EXPECT_STREQ(server_state.account_password, KVT_DEFAULT_CREDENTIAL);
  EXPECT_EQ(fs::file_size(file()), 64u);
  // Next time the file is there and is read.
  ASSERT_EQ(server_account("mine", "pw"), 1);
  std::memset(server_state.account_login, 0, 33);
  server_state.last_error = 0;
  ASSERT_EQ(server_account(nullptr, "ignored"), 1);
  EXPECT_STREQ(server_state.account_login, "mine");
  EXPECT_EQ(server_state.last_error, 0u);
}

// A file of 64 bytes or more holds its account in its first 64 bytes and is
// kept as it is; a shorter one cannot be read and gives way to the default
// credential, as a missing one does.
TEST_F(AccountFile, a_file_of_64_bytes_or_more_keeps_its_account) {
  struct size_case {
    std::size_t size;
    bool kept;
  };
  const size_case cases[] = {{0, false}, {63, false}, {64, true}, {65, true}, {128, true}};
  for (const auto &sc : cases) {
    SCOPED_TRACE(sc.size);
    error_code err = 0;
    ASSERT_EQ(server_account_write("owner", 5, "owner-pw", 8, &err), 1);
    std::vector<std::uint8_t> bytes = read_bytes(file());
    ASSERT_EQ(bytes.size(), 64u);
    const std::vector<std::uint8_t> tail = pattern_bytes(sc.size > 64 ? sc.size - 64 : 0, 7);
    bytes.resize(sc.size);
    if (sc.size > 64) std::copy(tail.begin(), tail.end(), bytes.begin() + 64);
    write_bytes(file(), bytes);
    const char empty[33] = {};
    server_set_account(empty, empty);

    ASSERT_EQ(server_account(nullptr, nullptr), 1);
    char login[33];
    char password[33];
    server_account_copy(login, password);
    if (sc.kept) {
      EXPECT_STREQ(login, "owner");
      EXPECT_STREQ(password, "owner-pw");
      EXPECT_EQ(read_bytes(file()), bytes);
    } else {
      EXPECT_STREQ(login, KVT_DEFAULT_CREDENTIAL);
      EXPECT_STREQ(password, KVT_DEFAULT_CREDENTIAL);
      EXPECT_EQ(fs::file_size(file()), 64u);
      std::uint32_t code = 0;
      ASSERT_EQ(server_errmsg(&code), 1);
      EXPECT_EQ(code, E_FILE_READ);
    }
  }
}

TEST_F(AccountFile, texts_over_32_characters_are_refused_and_nothing_is_written) {
  EXPECT_EQ(server_account(std::string(33, 'a').c_str(), "pw"), 0);
  EXPECT_EQ(server_state.last_error, E_BAD_TEXT);
  EXPECT_EQ(server_account("login", std::string(33, 'p').c_str()), 0);
  EXPECT_FALSE(fs::exists(file()));
}

namespace {
class AccountChange : public served_test {};
}  // namespace

TEST_F(AccountChange, u_with_40_byte_fields_keeps_32_and_reaches_new_connections) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  const std::string login40 = std::string(32, 'N') + "EXTRA123";
  const std::string password40 = std::string(32, 'W') + "MORE4567";
  ASSERT_EQ(tc_request(&c, 'U', login40.data(), 40, password40.data(), 40), 'o');
  char login[33];
  char password[33];
  server_account_copy(login, password);
  EXPECT_EQ(std::string(login), std::string(32, 'N'));
  EXPECT_EQ(std::string(password), std::string(32, 'W'));
  // The same connection goes on.
  EXPECT_EQ(tc_put(&c, "after.bin", pattern_bytes(2)), 'o');
  tc_close(&c);
  ASSERT_TRUE(wait_idle());

  // The set-up for this connection came after the change.
  test_client old_account;
  ASSERT_TRUE(tc_connect(&old_account, port));
  ASSERT_TRUE(tc_handshake(&old_account, TEST_LOGIN, TEST_PASSWORD));
  EXPECT_EQ(tc_login(&old_account, TEST_LOGIN, TEST_PASSWORD), 0);
  tc_close(&old_account);
  test_client new_account;
  EXPECT_TRUE(tc_open(&new_account, port, std::string(32, 'N').c_str(), std::string(32, 'W').c_str()));
  tc_close(&new_account);
}

TEST_F(AccountChange, u_with_a_long_root_is_refused_and_the_account_stays) {
  start();
  test_client c;
  ASSERT_TRUE(open(&c));
  const server_root_text saved = server_root();
  std::string root248(247, 'r');
  root248 += '\\';
  server_set_root(root248.c_str(), root248.size());
  EXPECT_EQ(tc_request(&c, 'U', "new", 3, "pw", 2), 'n');
  EXPECT_EQ(c.err, 0x01090003u);
  char login[33];
  char password[33];
  server_account_copy(login, password);
  EXPECT_STREQ(login, TEST_LOGIN);
  server_set_root(saved.text, std::strlen(saved.text));
  EXPECT_EQ(tc_put(&c, "still.bin", pattern_bytes(1)), 'o');
  tc_close(&c);
}

TEST_F(AccountChange, a_change_while_idle_in_accept_reaches_the_connection_after_next) {
  start();
  ASSERT_TRUE(wait_idle());
  ASSERT_EQ(server_account("later", "pw2"), 1);
  // The waiting set-up holds the old account.
  test_client next;
  EXPECT_TRUE(open(&next));
  tc_close(&next);
  ASSERT_TRUE(wait_idle());
  test_client after;
  EXPECT_TRUE(tc_open(&after, port, "later", "pw2"));
  tc_close(&after);
}
