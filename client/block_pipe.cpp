#include "client/block_pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cipher/cbc.h"
#include "client/download.h"
#include "client/end_profile.h"
#include "common/packet.h"
#include "platform/platform.h"

namespace {

// Reads the next block into `at`, pads and enciphers it; its padded length
// in *out. 0 with *err on failure.
int make_block(file_reader *file, crypto_record *cip, std::uint32_t n, std::uint8_t *at, std::uint32_t *out,
               error_code *err) {
  const auto m = static_cast<std::uint32_t>(padded(n));
  std::memset(at + n, 0, m - n);
  if (!file_reader_read(file, n, at)) {
    *err = E_FILE_READ;
    return 0;
  }
  if (cbc_encrypt(at, &cip->session_key, cip->running_iv, static_cast<std::int32_t>(m), at) != 1) {
    *err = E_SEND;
    return 0;
  }
  *out = m;
  return 1;
}

int send_block(plat_socket s, const std::uint8_t *at, std::uint32_t m, error_code *err) {
  error_code ignored = 0;
  if (socket_send_timed(client_end_profile, s, at, m, client_send_timeout, &ignored) != 1) {
    *err = E_SEND;
    return 0;
  }
  return 1;
}

// Two buffers handed back and forth: the helper fills them in turn, the
// sender empties them in the same turn.
struct pipe_state {
  file_reader *file;
  crypto_record *cip;
  std::uint32_t size;
  std::uint8_t *buffer[2];
  std::uint32_t length[2] = {0, 0};
  bool full[2] = {false, false};
  bool sender_gone = false;    // the send failed: the helper stops
  bool helper_failed = false;  // no more blocks will come
  error_code helper_err = 0;
  std::mutex lock;
  std::condition_variable changed;
};

unsigned fill_blocks(void *arg) {
  auto *p = static_cast<pipe_state *>(arg);
  std::uint32_t remaining = p->size;
  for (int k = 0; remaining > 0; k ^= 1) {
    {
      std::unique_lock<std::mutex> hold(p->lock);
      p->changed.wait(hold, [&] { return !p->full[k] || p->sender_gone; });
      if (p->sender_gone) return 0;
    }
    const std::uint32_t n = std::min(remaining, FILE_BLOCK);
    std::uint32_t m = 0;
    error_code e = 0;
    const int ok = make_block(p->file, p->cip, n, p->buffer[k], &m, &e);
    {
      std::lock_guard<std::mutex> hold(p->lock);
      if (ok) {
        p->length[k] = m;
        p->full[k] = true;
      } else {
        p->helper_failed = true;
        p->helper_err = e;
      }
    }
    p->changed.notify_all();
    if (!ok) return 0;
    remaining -= n;
  }
  return 1;
}

int send_serial(plat_socket s, crypto_record *cip, file_reader *file, std::uint32_t size, std::uint8_t *at,
                error_code *err) {
  for (std::uint32_t remaining = size; remaining > 0;) {
    const std::uint32_t n = std::min(remaining, FILE_BLOCK);
    std::uint32_t m = 0;
    if (!make_block(file, cip, n, at, &m, err) || !send_block(s, at, m, err)) return 0;
    remaining -= n;
  }
  return 1;
}

}  // namespace

int send_file_blocks(plat_socket s, crypto_record *cip, file_reader *file, std::uint32_t size, std::uint8_t *first,
                     error_code *err) {
  if (size <= FILE_BLOCK) return send_serial(s, cip, file, size, first, err);
  // Without a second buffer or a helper the blocks still go, one after the other.
  auto *second = static_cast<std::uint8_t *>(std::malloc(FILE_BLOCK));
  if (second == nullptr) return send_serial(s, cip, file, size, first, err);
  pipe_state p;
  p.file = file;
  p.cip = cip;
  p.size = size;
  p.buffer[0] = first;
  p.buffer[1] = second;
  plat_thread *helper = plat_thread_start(fill_blocks, &p);
  if (helper == nullptr) {
    std::free(second);
    return send_serial(s, cip, file, size, first, err);
  }
  int ok = 1;
  const std::uint32_t blocks = size / FILE_BLOCK + (size % FILE_BLOCK != 0 ? 1 : 0);
  for (std::uint32_t i = 0; i < blocks && ok; ++i) {
    const int k = static_cast<int>(i & 1);
    std::uint32_t m = 0;
    {
      std::unique_lock<std::mutex> hold(p.lock);
      p.changed.wait(hold, [&] { return p.full[k] || p.helper_failed; });
      if (p.full[k]) {
        m = p.length[k];
      } else {
        *err = p.helper_err;
        ok = 0;
      }
    }
    if (ok && !send_block(s, p.buffer[k], m, err)) ok = 0;
    {
      std::lock_guard<std::mutex> hold(p.lock);
      p.full[k] = false;
      if (!ok) p.sender_gone = true;
    }
    p.changed.notify_all();
  }
  plat_thread_join(helper);
  std::free(second);
  return ok;
}
