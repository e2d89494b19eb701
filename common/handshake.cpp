#include "common/handshake.h"

#include <cstring>

#include "cipher/cbc.h"
#include "cipher/derive.h"
#include "common/keys.h"

namespace {

int session_iv_from_challenge(crypto_record *cip) {
  std::memset(cip->running_iv, 0, sizeof cip->running_iv);
  // The cipher leaves its input XORed with the chaining value: the
  // challenge stays untouched only in a copy.
  std::uint8_t block[16];
  std::memcpy(block, cip->challenge, sizeof block);
  return cbc_encrypt(block, &cip->session_key, cip->running_iv, 16, cip->session_iv);
}

}  // namespace

int session_keys_from_challenge(crypto_record *cip) {
  derive_deployment_key(&cip->session_key, cip->login, static_cast<std::int32_t>(std::strlen(cip->login)),
                        cip->password, static_cast<std::int32_t>(std::strlen(cip->password)));
  return session_iv_from_challenge(cip);
}

int session_model_step(crypto_record *cip, const char *model) {
  xor_fold(cip->challenge, 16, model, 32);
  return session_iv_from_challenge(cip);
}
