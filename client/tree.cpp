#include "client/tree.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "client/download.h"
#include "client/request.h"
#include "common/files.h"
#include "common/spin.h"
#include "common/text.h"
#include "platform/platform.h"

struct tree_upload {
  upload_slot slots[UPLOAD_SLOTS];
  plat_thread *hThread[UPLOAD_SLOTS];
  plat_mutex *send_mutex;
  char current[256];
  // A worker's end of a file is announced here, so that the walker can wait
  // for the first of three and test a slot without blocking. A worker thread
  // then waits for its slot's next file (job) or the end of the run
  // (closing): starting a thread per file costs more than waking one.
  std::mutex lock;
  std::condition_variable ended_cv;
  bool ended[UPLOAD_SLOTS];
  std::condition_variable job_cv[UPLOAD_SLOTS];
  bool job[UPLOAD_SLOTS];
  bool closing;
};

namespace {

std::atomic<tree_kept_observer> kept_observer{nullptr};

// Announces the end of the slot's file and waits for its next one; false
// when the run is over.
bool announce_end_and_wait(upload_slot *slot) {
  tree_upload *t = slot->tree;
  const int i = slot->index;
  std::unique_lock<std::mutex> hold(t->lock);
  t->ended[i] = true;
  t->ended_cv.notify_all();
  t->job_cv[i].wait(hold, [&] { return t->job[i] || t->closing; });
  if (!t->job[i]) return false;
  t->job[i] = false;
  return true;
}

// A sealed file waits awake for the wire a little before it sleeps: small
// files change hands every round trip, and a wake-up on another processor
// costs more than the round trip itself. A large file holds the wire far
// longer, and its waiters then sleep on the mutex. On one processor the
// holder needs the processor to finish, and a waiter sleeps at once.
void take_the_wire(plat_mutex *m) {
  if (spin_for(std::chrono::microseconds(200), [m] { return plat_mutex_trylock(m); })) return;
  plat_mutex_lock(m);
}

int worker_body(upload_slot *slot, packet_buffer *s_pac, packet_buffer *r_pac, file_reader *file, bool *holds_mutex) {
  error_code *err = &slot->error;
  char dir[256];
  char fpass[256];
  std::uint32_t fsize = 0;
  std::strcpy(dir, slot->dir);
  std::size_t nlen = std::strlen(slot->name);
  if (!text_join(fpass, sizeof fpass, {dir, slot->name})) {
    *err = E_BAD_TEXT;
    return 0;
  }
  client_log("PUT PATH %s", fpass);
  if (!file_reader_open(file, fpass)) {
    *err = E_FILE_READ;
    return 0;
  }
  fsize = file->size;
  if (s_pac->buffer == nullptr || r_pac->buffer == nullptr) {
    *err = E_NO_MEMORY;
    return 0;
  }
  packet_header *h = header_of(s_pac);
  h->letter = 'P';
  h->len1 = static_cast<std::uint32_t>(nlen);
  h->len2 = fsize;
  if (!packet_buffer_reserve(s_pac, padded(nlen), padded(fsize), err)) return 0;
  if (nlen != 0) std::memcpy(s_pac->part1, slot->name, nlen);
  if (!file_reader_read(file, fsize, s_pac->part2)) {
    *err = E_FILE_READ;
    return 0;
  }
  file_reader_close(file);
  // Sealed before the mutex: files are enciphered in parallel, and only
  // the sends take turns.
  const std::uint64_t total = seal_message(client_end_profile, &slot->cip, s_pac, SEAL_WHOLE, err);
  if (total == 0) return 0;

  take_the_wire(slot->tree->send_mutex);
  *holds_mutex = true;
  client_report(KVT_PROGRESS_FILE);
  if (!send_sealed(client_end_profile, slot->socket, s_pac, total, err)) return 0;
  return recv_packet_header(client_end_profile, slot->socket, &slot->cip, r_pac, client_recv_timeout, err) &&
         recv_packet_body(client_end_profile, slot->socket, &slot->cip, r_pac, client_recv_timeout, REPLY_CAP, err);
}

// A block-sized file's message, name included: what a worker keeps for its
// next file. A larger file's buffer goes back once the file is answered,
// so that three workers do not each hold their largest file to the end.
constexpr std::uint64_t kept_capacity = HEADER_SIZE + 256 + FILE_BLOCK;

void give_back_large(packet_buffer *pac) {
  if (pac->capacity <= kept_capacity) return;
  packet_buffer_free(pac);
  error_code ignored = 0;   // the next file finds no buffer and fails with 4
  packet_buffer_init(pac, &ignored);
}

// One file per turn; a buffer of up to one block stays for the slot's next
// file.
unsigned client_put_worker(void *arg) {
  auto *slot = static_cast<upload_slot *>(arg);
  packet_buffer s_pac{};
  packet_buffer r_pac{};
  packet_buffer_init(&s_pac, &slot->error);
  packet_buffer_init(&r_pac, &slot->error);
  int ok = 1;
  do {
    file_reader file;
    bool holds_mutex = false;
    ok = worker_body(slot, &s_pac, &r_pac, &file, &holds_mutex);
    if (holds_mutex) plat_mutex_unlock(slot->tree->send_mutex);
    file_reader_close(&file);
    if (!ok) slot->error |= CLASS_PUT;
    give_back_large(&s_pac);
    give_back_large(&r_pac);
    if (tree_kept_observer see = kept_observer.load()) see(std::uint64_t{s_pac.capacity} + r_pac.capacity);
  } while (announce_end_and_wait(slot));
  packet_buffer_free(&s_pac);
  packet_buffer_free(&r_pac);
  return static_cast<unsigned>(ok);
}

// Hands one file to the first usable slot; 0 stops the walk.
int hand_out(tree_upload *t, const char *relative) {
  std::unique_lock<std::mutex> hold(t->lock);
  auto usable = [t](int i) { return t->hThread[i] == nullptr || t->ended[i]; };
  t->ended_cv.wait(hold, [&] { return usable(0) || usable(1) || usable(2); });
  int taken = -1;
  for (int i = 0; i < UPLOAD_SLOTS && taken < 0; ++i) {
    if (t->hThread[i] == nullptr) {
      client_log("THREAD2 %d", i);
      taken = i;
    } else if (t->ended[i]) {
      upload_slot *slot = &t->slots[i];
      if (client_abort_requested()) slot->error = E_ABORTED;
      if (slot->error != 0) return 0;
      client_log("THREAD1 %d", i);
      taken = i;
    }
  }
  upload_slot *slot = &t->slots[taken];
  std::strcpy(slot->dir, t->current);
  std::strcpy(slot->name, relative);
  t->ended[taken] = false;
  if (t->hThread[taken] != nullptr) {
    // The slot's thread waits for this file.
    t->job[taken] = true;
    hold.unlock();
    t->job_cv[taken].notify_one();
    return 1;
  }
  plat_thread *th = plat_thread_start(client_put_worker, slot);
  if (th == nullptr) {
    slot->error = CLASS_PUT | E_NO_MEMORY;   // a file that cannot be sent fails the run
    return 0;
  }
  t->hThread[taken] = th;
  return 1;
}

// Joins a text into a 256-byte buffer; false when it does not fit.
bool join_path(char (&out)[256], const char *a, const char *sep, const char *b) {
  return text_join(out, sizeof out, {a, sep, b});
}

int client_put_walk(tree_upload *t, const char *dir, int level, error_code *walk_err) {
  plat_dir *listing = plat_dir_open(dir);
  if (listing == nullptr) {
    *walk_err = E_LIST_DIR;
    return 0;
  }
  std::size_t dir_len = std::strlen(dir);
  const char *sep = dir_len > 0 && dir[dir_len - 1] == '\\' ? "" : "\\";
  const char *below = dir + std::strlen(t->current);   // D's part after the local directory
  std::size_t below_len = std::strlen(below);
  const char *rel_sep = below_len == 0 || below[below_len - 1] == '\\' ? "" : "\\";
  char name[256];
  std::uint32_t attributes = 0;
  int ok = 1;
  while (ok && plat_dir_next(listing, name, sizeof name, &attributes)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    char path[256];
    if (attributes & PLAT_ATTR_DIRECTORY) {
      if (level >= TREE_MAX_LEVEL) continue;
      if (!join_path(path, dir, sep, name)) {
        *walk_err = CLASS_PUT | E_BAD_TEXT;
        ok = 0;
      } else {
        ok = client_put_walk(t, path, level + 1, walk_err);
      }
    } else {
      // Every other entry is a file, also one whose attribute word is 0. A
      // name may hold a separator ('\\' in a POSIX name) and must not step
      // out of the local folder.
      if (!join_path(path, below, rel_sep, name) || path_has_dot_dot(path, std::strlen(path))) {
        *walk_err = CLASS_PUT | E_BAD_TEXT;
        ok = 0;
      } else {
        client_log("PUT_DATA %s", path);
        ok = hand_out(t, path);
      }
    }
  }
  plat_dir_close(listing);
  return ok;
}

}  // namespace

void tree_observe_kept(tree_kept_observer fn) { kept_observer.store(fn); }

error_code tree_choose_error(const error_code errors[UPLOAD_SLOTS]) {
  error_code chosen = 0;
  for (int i = 0; i < UPLOAD_SLOTS; ++i) {
    if (errors[i] != 0 && chosen != E_ABORTED) chosen = errors[i];
  }
  return chosen;
}

int client_put_tree(connection_context *xp, const char *local_dir, const char *path, error_code *err) {
  auto *t = new (std::nothrow) tree_upload();
  if (t == nullptr) {
    *err = CLASS_PUT | E_NO_MEMORY;
    return 0;
  }
  error_code walk_err = 0;
  char start[256];
  if (!join_path(t->current, local_dir, "", "") ||
      (std::strlen(t->current) > 0 && t->current[std::strlen(t->current) - 1] != '\\' &&
       !join_path(t->current, t->current, "\\", "")) ||
      !join_path(start, t->current, "", path != nullptr ? path : "")) {
    delete t;
    *err = CLASS_PUT | E_BAD_TEXT;
    return 0;
  }
  t->send_mutex = client_settings.send_mutex;
  for (int i = 0; i < UPLOAD_SLOTS; ++i) {
    upload_slot *slot = &t->slots[i];
    slot->socket = xp->socket;
    slot->cip = xp->cip;
    slot->tree = t;
    slot->index = i;
  }
  client_put_walk(t, start, 0, &walk_err);
  {
    std::lock_guard<std::mutex> hold(t->lock);
    t->closing = true;
  }
  for (auto &cv : t->job_cv) cv.notify_all();
  for (int i = 0; i < UPLOAD_SLOTS; ++i) {
    if (t->hThread[i] != nullptr) plat_thread_join(t->hThread[i]);
    t->hThread[i] = nullptr;
  }
  int ok = 1;
  if (walk_err != 0) {
    *err = walk_err;
    ok = 0;
  } else {
    error_code errors[UPLOAD_SLOTS];
    for (int i = 0; i < UPLOAD_SLOTS; ++i) errors[i] = t->slots[i].error;
    error_code chosen = tree_choose_error(errors);
    if (chosen != 0) {
      *err = chosen;
      ok = 0;
    }
  }
  delete t;
  return ok;
}
