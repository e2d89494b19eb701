// A file moved in blocks of FILE_BLOCK through three steps each: `take` fills
// the block (a read, a receive), `work` ciphers it (and may read or write the
// file), `give` empties it (a send). Every block takes each step in the
// file's order, one block at a time per step, so a cipher chain goes on from
// one block to the next.
//
// A file of more than one block runs `work` on a helper thread, in a second
// buffer of the pipeline's own: the caller takes the next block and gives the
// one before while the helper works on this one. Where the second buffer or
// the thread cannot be had, every block takes its three steps in turn on the
// caller's thread in the caller's buffer: the same bytes, only slower.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "common/packet.h"

struct file_block {
  std::uint8_t *data;      // room for padded(n) bytes
  std::uint32_t n;         // the file's bytes in this block
  std::uint32_t offset;    // where they stand in the file
};

// 1 when the step is done, else 0 with *err.
using block_step = int (*)(void *ctx, const file_block &b, error_code *err);

struct block_steps {
  block_step take = nullptr;   // null: nothing to do in that step
  block_step work = nullptr;
  block_step give = nullptr;
  void *ctx = nullptr;
};

// Moves `size` bytes; `first` has room for padded(min(size, FILE_BLOCK))
// bytes. 1 when every block took every step; else 0 with the failed step's
// *err, and no step runs after the call returns. A failure ends the run at
// the step that failed: the blocks after it take no further steps, except
// that on the helper's road the next block is taken before this one is
// given (so a failed take also leaves the block before it ungiven), and is
// worked on before this one's give fails.
int run_block_pipeline(const block_steps &steps, std::uint32_t size, std::uint8_t *first, error_code *err);

// For tests: the second buffer, or the helper thread, cannot be had, as in a
// process short of memory.
enum class pipeline_shortage { none, buffer, thread };
void block_pipeline_set_shortage(pipeline_shortage s);
