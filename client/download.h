// Download of one file from the device into the local directory.
#pragma once

#include <atomic>

#include "common/error.h"
#include "common/transport.h"

// Block size of streamed file data.
inline constexpr std::uint32_t FILE_BLOCK = 8 * 1024 * 1024;

// The file arrives in a temporary file beside the target, which replaces the
// target only once it is complete: a failed download leaves the old file.
int client_get_file(connection_context *xp, const char *remote, error_code *err);
int client_get_impl(const char *remote);
// True while client_get runs: an abort request reaches it, ending the
// download with code 26 and no file.
extern std::atomic<bool> client_download_running;
