#include "client/upload.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/block_pipe.h"
#include "client/download.h"
#include "client/request.h"
#include "client/tree.h"
#include "common/files.h"
#include "common/text.h"
#include "platform/platform.h"

namespace {

// put_thread is stored by client_cb_put after the start returns and released
// by the run at its end, which may come first: both under this lock.
std::mutex put_thread_lock;

void release_put_thread() {
  std::lock_guard<std::mutex> hold(put_thread_lock);
  if (client_settings.put_thread != nullptr) {
    plat_thread_detach(client_settings.put_thread);
    client_settings.put_thread = nullptr;
  }
}

// Start routine of a background upload: the path is the run's own copy.
unsigned background_run(void *arg) {
  char *path = static_cast<char *>(arg);
  unsigned result = static_cast<unsigned>(client_put_run(path));
  std::free(path);
  return result;
}

// A name that leaves the local folder, for a tree as for a single file, is
// refused before any run starts.
bool leaves_local_folder(const char *path) {
  if (path == nullptr || !path_has_dot_dot(path, std::strlen(path))) return false;
  client_settings.last_error = CLASS_PUT | E_BAD_TEXT;
  return true;
}

bool tree_road(const char *path) {
  if (path == nullptr) return true;
  std::size_t n = std::strlen(path);
  return n > 0 && path[n - 1] == '\\';
}

}  // namespace

int client_put_file(connection_context *xp, const char *base, const char *remote, error_code *err) {
  char dir[256];
  char fpass[256];
  std::uint32_t fsize = 0;
  std::strcpy(dir, base);
  std::size_t rlen = std::strlen(remote);
  auto fail = [err] {
    *err |= CLASS_PUT;
    return 0;
  };
  if (!text_join(fpass, sizeof fpass, {dir, remote})) {
    *err = E_BAD_TEXT;
    return fail();
  }
  client_log("GET PATH %s", fpass);
  file_reader file;
  if (!file_reader_open(&file, fpass)) {
    *err = E_FILE_READ;
    return fail();
  }
  // Closed on every way out.
  struct closer {
    file_reader *f;
    ~closer() { file_reader_close(f); }
  } close_file{&file};
  fsize = file.size;
  packet_header *h = header_of(&xp->s_pac);
  h->letter = 'P';
  h->len1 = static_cast<std::uint32_t>(rlen);
  h->len2 = fsize;
  if (!packet_buffer_reserve(&xp->s_pac, FILE_BLOCK, 0, err)) return fail();
  if (!send_packet_header(client_end_profile, xp->socket, &xp->cip, &xp->s_pac, err)) return fail();
  std::memset(xp->s_pac.part1, 0, padded(rlen));
  std::memcpy(xp->s_pac.part1, remote, rlen);
  if (!send_raw_blocks(client_end_profile, xp->socket, &xp->cip, &xp->s_pac, static_cast<std::uint32_t>(rlen), err))
    return fail();
  if (!send_file_blocks(xp->socket, &xp->cip, &file, fsize, xp->s_pac.part1, err)) return fail();
  if (!recv_packet_header(client_end_profile, xp->socket, &xp->cip, &xp->r_pac, client_recv_timeout, err) ||
      !recv_packet_body(client_end_profile, xp->socket, &xp->cip, &xp->r_pac, client_recv_timeout, REPLY_CAP, err))
    return fail();
  return 1;
}

int client_put_run(const char *path) {
  char cur[256];
  std::strcpy(cur, client_settings.local_dir);
  connection_context xp{};
  client_context_init(&xp);
  client_report(KVT_PROGRESS_STARTED);
  session_error e = client_error_begin();
  error_code *err = &e.word;
  int ok = client_open(&xp, client_settings.server_address, client_settings.port, err);
  if (ok) {
    client_log("client_put");
    if (tree_road(path)) {
      ok = client_put_tree(&xp, cur, path, err);
    } else if (std::strlen(cur) + std::strlen(path) >= 256) {
      *err = E_BAD_TEXT;
      ok = 0;
    } else {
      char own[256];
      std::strcpy(own, path);
      ok = client_put_file(&xp, cur, own, err) == 1;
    }
  }
  client_log(ok ? "client_close" : "client_Errclose");
  client_session_close(&xp);
  client_error_end(e, ok);
  release_put_thread();
  client_report(ok ? KVT_PROGRESS_DONE : (*err == E_ABORTED ? KVT_PROGRESS_ABORTED : KVT_PROGRESS_FAILED));
  return ok;
}

int client_put_impl(const char *path) {
  if (client_needs_init() || leaves_local_folder(path)) return 0;
  client_settings.progress_callback = nullptr;
  return client_put_run(path);
}

int client_cb_put_impl(const char *path, kvt_progress_fn progress) {
  if (client_needs_init() || leaves_local_folder(path)) return 0;
  client_settings.progress_callback = progress;
  // The run keeps its own copy: the host may free its text at once.
  char *own = nullptr;
  if (path != nullptr) {
    std::size_t n = std::strlen(path) + 1;
    own = static_cast<char *>(std::malloc(n));
    if (own == nullptr) {
      client_settings.last_error = E_NO_MEMORY;
      return 0;
    }
    std::memcpy(own, path, n);
  }
  std::lock_guard<std::mutex> hold(put_thread_lock);
  plat_thread *t = plat_thread_start(background_run, own);
  if (t == nullptr) {
    // No run will report: say so now.
    std::free(own);
    client_settings.last_error = E_NO_MEMORY;
    return 0;
  }
  if (client_settings.put_thread != nullptr) plat_thread_detach(client_settings.put_thread);
  client_settings.put_thread = t;
  return 1;
}

int client_put_abort_impl() {
  if (client_settings.progress_callback.load() == nullptr && !client_download_running.load()) return 0;
  return client_request_abort();
}
