#include "server/account.h"

#include <cstdio>
#include <cstring>

#include "cipher/cbc.h"
#include "common/keys.h"
#include "common/files.h"
#include "common/text.h"
#include "common/trace.h"
#include "kvt_deployment.h"
#include "server/handlers.h"
#include "server/state.h"

namespace {

constexpr std::uint32_t RECORD = 64;

// Account key and account IV into cip; running_iv left at the IV.
int account_cipher(const account_material *keys, crypto_record *cip) {
  std::memset(cip, 0, sizeof *cip);
  derive_deployment_key(&cip->session_key, keys->d, 32, keys->c, 32);
  std::memcpy(cip->challenge, keys->e, 16);
  std::uint8_t block[16];
  std::memcpy(block, cip->challenge, 16);
  if (!cbc_encrypt(block, &cip->session_key, cip->running_iv, 16, cip->session_iv)) return 0;
  std::memcpy(cip->running_iv, cip->session_iv, 16);
  return 1;
}

// root + "USER.bin"; 0 when it would be 256 bytes or more, or there is no root.
int account_path(char fpass[256]) {
  const server_root_text root = server_root();
  return root.text[0] != '\0' && text_join(fpass, 256, {root.text, "USER.bin"});
}

// The account fields = the texts of len1 and len2 bytes; the login name's
// text also into login, for the trace.
void set_account(const std::uint8_t *name, std::uint32_t len1, const std::uint8_t *password, std::uint32_t len2,
                 char login[33]) {
  char secret[33] = {};
  std::memset(login, 0, 33);
  std::memcpy(login, name, len1);
  std::memcpy(secret, password, len2);
  server_set_account(login, secret);
  std::memset(secret, 0, sizeof secret);
}

}  // namespace

const account_material *server_account_material() {
  static const account_material deployment{KVT_KEY_D, KVT_KEY_C, KVT_VALUE_E};
  return &deployment;
}

int server_account_write(const char *login, std::uint32_t len1, const char *password, std::uint32_t len2,
                         error_code *err) {
  return server_account_write_with(server_account_material(), login, len1, password, len2, err);
}

int server_account_read(error_code *err) { return server_account_read_with(server_account_material(), err); }

int server_account_write_with(const account_material *keys, const char *login, std::uint32_t len1,
                              const char *password, std::uint32_t len2, error_code *err) {
  crypto_record cip;
  std::uint8_t uid[RECORD] = {};
  if (len1 > 32) len1 = 32;
  if (len2 > 32) len2 = 32;
  if (login == nullptr) len1 = 0;
  if (password == nullptr) len2 = 0;
  if (len1 > 0) std::memcpy(uid, login, len1);
  if (len2 > 0) std::memcpy(uid + 32, password, len2);
  std::uint8_t plain[RECORD];
  std::memcpy(plain, uid, RECORD);

  if (!account_cipher(keys, &cip) || !cbc_encrypt(uid, &cip.session_key, cip.running_iv, RECORD, uid)) {
    *err = E_CIPHER;
    return 0;
  }
  char fpass[256];
  if (!account_path(fpass)) {
    *err = E_BAD_TEXT;
    return 0;
  }
  if (!make_parent_dirs(fpass)) {
    *err = E_FILE_WRITE;
    return 0;
  }
  // Written beside the file and renamed over it once whole.
  temp_file temp;
  if (!temp_file_create(&temp, fpass) || !temp_file_write(&temp, RECORD, uid) || !temp_file_commit(&temp, fpass)) {
    temp_file_discard(&temp);
    *err = E_FILE_WRITE;
    return 0;
  }
  char login_text[33];
  set_account(plain, len1, plain + 32, len2, login_text);
  std::memset(plain, 0, sizeof plain);
  std::memset(&cip, 0, sizeof cip);
  server_log("SAVE_ACCOUNT %s, %s", fpass, login_text);
  return 1;
}

int server_account_read_with(const account_material *keys, error_code *err) {
  crypto_record cip;
  char fpass[256];
  if (!account_path(fpass)) {
    *err = E_BAD_TEXT;
    return 0;
  }
  std::uint32_t fsize = 0;
  // The account is the first record; what a longer file holds after it is
  // not read, and a shorter file holds no account.
  if (!file_get_size(fpass, &fsize) || fsize < RECORD) {
    *err = E_FILE_READ;
    return 0;
  }
  std::uint8_t uid[RECORD];
  if (!file_read(fpass, RECORD, uid)) {
    *err = E_FILE_READ;
    return 0;
  }
  if (!account_cipher(keys, &cip) || !cbc_decrypt(uid, &cip.session_key, cip.running_iv, RECORD, uid)) {
    *err = E_CIPHER;
    return 0;
  }
  char login_text[33];
  set_account(uid, 32, uid + 32, 32, login_text);
  std::memset(uid, 0, sizeof uid);
  std::memset(&cip, 0, sizeof cip);
  server_log("READ_ACCOUNT %s, %s", fpass, login_text);
  return 1;
}

int server_cmd_user(connection_context *xp, error_code *err) {
  crypto_record *cip = &xp->cip;
  if (recv_packet_body(server_end_profile, xp->socket, cip, &xp->r_pac, server_recv_timeout.load(), SERVER_REQUEST_CAP, err)) {
    const packet_header *req = header_of(&xp->r_pac);
    if (server_account_write(reinterpret_cast<const char *>(xp->r_pac.part1), req->len1,
                             reinterpret_cast<const char *>(xp->r_pac.part2), req->len2, err)) {
      if (server_send_empty_ok(xp, cip, err)) return HANDLER_SERVED;
    } else if (send_ng_reply(server_end_profile, xp->socket, cip, &xp->s_pac, CLASS_USER, err)) {
      return HANDLER_SERVED;   // the write's reason in the 'n'
    }
  }
  return server_handler_fail(remote_code(CLASS_USER), "USER", err);
}
