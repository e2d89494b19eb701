#include "transfers.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KVT_xfer.h"
#include "commands.h"
#include "interrupt.h"
#include "progress.h"
#include "tree_count.h"

namespace fs = std::filesystem;

namespace {

// The local file or folder that a library path names below `base`.
fs::path native(const fs::path &base, const std::string &path) {
  std::string p = path;
  for (char &c : p)
    if (c == '\\') c = '/';
  return base / fs::path(p).make_preferred();
}

int cannot_watch() {
  std::fprintf(stderr, "kvt: cannot watch for interrupts\n");
  return 1;
}

}  // namespace

int do_put(const kvt_options &o) {
  if (!watch_interrupts()) return cannot_watch();
  const fs::path local = o.local_dir;
  bool tree = o.whole_tree || o.path.back() == '\\';
  std::vector<std::uint64_t> sizes;
  bool bar = false;
  if (tree) {
    tree_count c = count_tree(native(local, o.path));
    sizes = c.sizes;
    bar = c.listable && !o.quiet;
    if (!o.quiet && c.listable)
      std::fprintf(stderr, "kvt: sending %zu files (%.1f MB) from %s\n", sizes.size(),
                   static_cast<double>(c.bytes) / 1e6, native(local, o.path).string().c_str());
  } else {
    std::error_code ec;
    sizes.push_back(fs::file_size(native(local, o.path), ec));
    if (ec) sizes.back() = 0;
  }
  kvt_progress_fn report = progress_start(sizes, bar);
  if (client_cb_put(o.whole_tree ? nullptr : o.path.c_str(), report) != 1) return fail_with_code("upload");
  int final_report = progress_wait();
  double secs = progress_seconds();
  if (const int status = interrupted_exit()) return status;
  if (final_report != KVT_PROGRESS_DONE)
    return fail_with_code(final_report == KVT_PROGRESS_ABORTED ? "upload (aborted)" : "upload");
  if (o.quiet) return 0;
  // The walk may meet other files than the count did: then only their number
  // is known.
  const std::size_t sent = tree ? progress_files_sent() : 1;
  if (sent != sizes.size()) {
    std::fprintf(stderr, "kvt: sent %zu file%s in %.2f s (%zu counted before the start)\n", sent,
                 sent == 1 ? "" : "s", secs, sizes.size());
    return 0;
  }
  std::uint64_t bytes = 0;
  for (std::uint64_t s : sizes) bytes += s;
  std::fprintf(stderr, "kvt: sent %zu file%s, %.1f MB in %.2f s (%.1f MB/s)\n", sent, sent == 1 ? "" : "s",
               static_cast<double>(bytes) / 1e6, secs, secs > 0 ? static_cast<double>(bytes) / 1e6 / secs : 0.0);
  return 0;
}

int do_get(const kvt_options &o) {
  if (!watch_interrupts()) return cannot_watch();
  const fs::path local = o.local_dir;
  progress_start({}, false);
  const int got = client_get(o.path.c_str());
  if (const int status = interrupted_exit()) return status;
  if (got != 1) return fail_with_code("download");
  double secs = progress_seconds();
  std::error_code ec;
  std::uint64_t bytes = fs::file_size(native(local, o.path), ec);
  if (!o.quiet)
    std::fprintf(stderr, "kvt: received %s, %.1f MB in %.2f s (%.1f MB/s)\n", o.path.c_str(),
                 static_cast<double>(bytes) / 1e6, secs, secs > 0 ? static_cast<double>(bytes) / 1e6 / secs : 0.0);
  return 0;
}

