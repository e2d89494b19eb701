// The account file "USER.bin" in the served root: 64 bytes, the login name
// and the password in 32 bytes each, enciphered under the account key.
#pragma once

#include <cstdint>

#include "common/error.h"

// The strings from which the account key and IV come: the deployment's key
// material D and C and value E, unless a test passes others.
struct account_material {
  const char *d;
  const char *c;
  const char *e;   // 16 characters
};
const account_material *server_account_material();

// 1: account_login and account_password hold the account of the file's
// first 64 bytes (a longer file keeps its account); 0 with 3, 18 (no file, or
// one of fewer than 64 bytes) or 6 and the account unchanged.
int server_account_read(error_code *err);
int server_account_read_with(const account_material *keys, error_code *err);
// A length above 32 counts as 32; a null text is empty. 1: the file holds the
// new account and the account fields are set; 0 with 3, 6 or 20 and both the
// file and the fields as they were.
int server_account_write(const char *login, std::uint32_t len1, const char *password, std::uint32_t len2,
                         error_code *err);
int server_account_write_with(const account_material *keys, const char *login, std::uint32_t len1,
                              const char *password, std::uint32_t len2, error_code *err);
