// The library's two end records, for tests that run either end.
#pragma once

#include "client/end_profile.h"
#include "server/end_profile.h"

inline bool is_client(const end_profile &end) { return &end == &client_end_profile; }
inline const end_profile &other_end(const end_profile &end) {
  return is_client(end) ? server_end_profile : client_end_profile;
}
inline const char *end_name(const end_profile &end) { return is_client(end) ? "client" : "server"; }
