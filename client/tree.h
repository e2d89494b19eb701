// Tree upload: a depth-first walker hands files to up to three workers that
// read and encipher in parallel and send one message at a time.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "common/transport.h"

inline constexpr int UPLOAD_SLOTS = 3;
inline constexpr int TREE_MAX_LEVEL = 5;   // directories below this depth are not entered

struct tree_upload;

struct upload_slot {
  plat_socket socket;
  crypto_record cip;
  char dir[256];
  char name[256];
  error_code error;
  tree_upload *tree;   // the run that owns the slot
  int index;
};

// For tests: called by each worker once its file is answered, with the
// bytes its two message buffers keep for its next file; null for none.
using tree_kept_observer = void (*)(std::uint64_t kept);
void tree_observe_kept(tree_kept_observer fn);

int client_put_tree(connection_context *xp, const char *local_dir, const char *path, error_code *err);

// The run's code from the slots' codes: 26 when any slot holds it, else the
// code of the highest-numbered slot that failed; 0 when none did.
error_code tree_choose_error(const error_code errors[UPLOAD_SLOTS]);
