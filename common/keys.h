// Where the deployment's key material A and B enter the cipher's key
// derivation: the session key of both ends and the account key.
#pragma once

#include <cstdint>

#include "cipher/camellia.h"
#include "cipher/derive.h"

// The deployment's A and B.
const key_material &deployment_key_material();

// derive_key under the deployment's A and B.
int derive_deployment_key(key_table *table, const char *s1, std::int32_t limit1, const char *s2, std::int32_t limit2);
