#include "common/keys.h"

#include "kvt_deployment.h"

static_assert(sizeof(KVT_KEY_A) == 33 && sizeof(KVT_KEY_B) == 33, "key material A and B are 32 characters");

const key_material &deployment_key_material() {
  static constexpr key_material deployment{KVT_KEY_A, KVT_KEY_B};
  return deployment;
}

int derive_deployment_key(key_table *table, const char *s1, std::int32_t limit1, const char *s2, std::int32_t limit2) {
  return derive_key(table, deployment_key_material(), s1, limit1, s2, limit2);
}
