// The progress display of an upload, fed by the library's reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KVT_xfer.h"

// Prepares the display for `sizes.size()` files (walk order) and returns
// the function to hand to client_cb_put.
kvt_progress_fn progress_start(const std::vector<std::uint64_t> &sizes, bool show_bar);
// Waits for the final report (3 done, 4 aborted, 5 failed) and returns it,
// redrawing the bar meanwhile.
int progress_wait();
// Files whose message went out (tree uploads only: a single file makes no
// report of its own).
std::size_t progress_files_sent();
// Seconds since progress_start.
double progress_seconds();
