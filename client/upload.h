// The upload run: one session that sends one file or a directory tree, on
// the caller's thread or on a background thread with progress reports.
#pragma once

#include "common/error.h"
#include "KVT_xfer.h"
#include "common/transport.h"

int client_put_impl(const char *path);
int client_cb_put_impl(const char *path, kvt_progress_fn progress);
// Asks the open session of a background upload or of a download to stop:
// 1 when one is open, 0 when there is nothing to stop.
int client_put_abort_impl();
int client_put_run(const char *path);
int client_put_file(connection_context *xp, const char *base, const char *remote, error_code *err);
