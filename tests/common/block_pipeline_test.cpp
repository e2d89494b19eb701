// The block pipeline on each of its roads: the helper's, and the serial one
// taken when the second buffer or the helper thread cannot be had. Every
// road gives the same blocks in the same order with the same result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/block_pipeline.h"

namespace {

enum step_kind { TAKE, WORK, GIVE };
const char *const step_names[] = {"take", "work", "give"};

struct event {
  step_kind step;
  std::uint32_t block;
  bool begin;
  bool operator==(const event &) const = default;
};

// Steps that stamp each block with its index when it is taken, fold the
// stamp into a running chain at work and keep what is given; one step may be
// made to fail at one block.
struct recorder {
  std::thread::id caller = std::this_thread::get_id();
  int fail_step = -1;
  std::uint32_t fail_block = 0;

  std::mutex lock;                  // the log is written from both threads
  std::vector<event> log;
  bool work_off_caller = false;     // written on the work step's thread only
  std::uint32_t chain = 1;          // the work step's own
  std::vector<std::uint32_t> given; // the chain value of each block given

  void note(step_kind s, std::uint32_t block, bool begin) {
    std::lock_guard<std::mutex> hold(lock);
    log.push_back({s, block, begin});
  }
  bool fails(step_kind s, std::uint32_t block, error_code *err) const {
    if (fail_step != s || fail_block != block) return false;
    *err = 100 + static_cast<error_code>(s);
    return true;
  }
};

std::uint32_t index_of(const file_block &b) { return b.offset / FILE_BLOCK; }

// The stamp sits at both ends of the padded block, so a block that another
// step has overwritten shows.
void stamp(const file_block &b, std::uint32_t v) {
  std::memcpy(b.data, &v, 4);
  std::memcpy(b.data + padded(b.n) - 4, &v, 4);
}
bool stamped(const file_block &b, std::uint32_t v) {
  std::uint32_t head = 0, tail = 0;
  std::memcpy(&head, b.data, 4);
  std::memcpy(&tail, b.data + padded(b.n) - 4, 4);
  return head == v && tail == v;
}

int take(void *ctx, const file_block &b, error_code *err) {
  auto *r = static_cast<recorder *>(ctx);
  r->note(TAKE, index_of(b), true);
  if (r->fails(TAKE, index_of(b), err)) return 0;
  stamp(b, 0x5000 + index_of(b) * 7 + b.n);
  r->note(TAKE, index_of(b), false);
  return 1;
}

int work(void *ctx, const file_block &b, error_code *err) {
  auto *r = static_cast<recorder *>(ctx);
  r->note(WORK, index_of(b), true);
  if (std::this_thread::get_id() != r->caller) r->work_off_caller = true;
  if (r->fails(WORK, index_of(b), err)) return 0;
  const bool intact = stamped(b, 0x5000 + index_of(b) * 7 + b.n);
  r->chain = r->chain * 31 + (intact ? index_of(b) + b.n : 0xBAD);
  stamp(b, r->chain);
  r->note(WORK, index_of(b), false);
  return 1;
}

int give(void *ctx, const file_block &b, error_code *err) {
  auto *r = static_cast<recorder *>(ctx);
  r->note(GIVE, index_of(b), true);
  if (r->fails(GIVE, index_of(b), err)) return 0;
  std::uint32_t v = 0;
  std::memcpy(&v, b.data, 4);
  r->given.push_back(stamped(b, v) ? v : 0);
  r->note(GIVE, index_of(b), false);
  return 1;
}

// The chain values that a serial run gives for a file of `size` bytes.
std::vector<std::uint32_t> serial_chain(std::uint64_t size) {
  std::vector<std::uint32_t> out;
  std::uint32_t chain = 1;
  for (std::uint64_t off = 0; off < size; off += FILE_BLOCK) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - off, FILE_BLOCK));
    chain = chain * 31 + static_cast<std::uint32_t>(off / FILE_BLOCK) + n;
    out.push_back(chain);
  }
  return out;
}

// The serial log: each block's three steps in turn, up to a failing step.
std::vector<event> serial_log(std::uint32_t blocks, int fail_step = -1, std::uint32_t fail_block = 0) {
  std::vector<event> out;
  for (std::uint32_t i = 0; i < blocks; ++i)
    for (step_kind s : {TAKE, WORK, GIVE}) {
      out.push_back({s, i, true});
      if (fail_step == s && fail_block == i) return out;
      out.push_back({s, i, false});
    }
  return out;
}

// Where in the log an event stands; -1 when it is missing.
long position(const std::vector<event> &log, event e) {
  for (std::size_t i = 0; i < log.size(); ++i)
    if (log[i] == e) return static_cast<long>(i);
  return -1;
}

const pipeline_shortage roads[] = {pipeline_shortage::none, pipeline_shortage::buffer, pipeline_shortage::thread};
const char *road_name(pipeline_shortage s) {
  return s == pipeline_shortage::none ? "helper" : s == pipeline_shortage::buffer ? "no second buffer" : "no thread";
}

struct BlockPipeline : ::testing::Test {
  void SetUp() override { first.assign(FILE_BLOCK, 0); }
  void TearDown() override { block_pipeline_set_shortage(pipeline_shortage::none); }

  int run(recorder *r, pipeline_shortage road, std::uint32_t size, error_code *err) {
    block_pipeline_set_shortage(road);
    const int ok = run_block_pipeline({take, work, give, r}, size, first.data(), err);
    block_pipeline_set_shortage(pipeline_shortage::none);
    return ok;
  }

  std::vector<std::uint8_t> first;
};

constexpr std::uint32_t B = FILE_BLOCK;
const std::uint32_t sizes[] = {0, 1, 16, B - 1, B, B + 1, 2 * B, 3 * B - 5};

TEST_F(BlockPipeline, EveryRoadGivesTheSerialChain) {
  for (pipeline_shortage road : roads) {
    for (std::uint32_t size : sizes) {
      SCOPED_TRACE(std::string(road_name(road)) + ", size " + std::to_string(size));
      recorder r;
      error_code err = 0;
      ASSERT_EQ(run(&r, road, size, &err), 1);
      EXPECT_EQ(err, 0u);
      EXPECT_EQ(r.given, serial_chain(size));
      const auto blocks = static_cast<std::uint32_t>(serial_chain(size).size());
      // Only a file of more than one block with both the buffer and the
      // thread at hand works on the helper; every other run is the serial log.
      const bool helper = road == pipeline_shortage::none && blocks > 1;
      EXPECT_EQ(r.work_off_caller, helper);
      if (!helper) {
        EXPECT_EQ(r.log, serial_log(blocks));
      }
    }
  }
}

TEST_F(BlockPipeline, TheHelperKeepsEachStepInOrderAndEachBufferToOneBlock) {
  recorder r;
  error_code err = 0;
  const std::uint32_t blocks = 5;
  ASSERT_EQ(run(&r, pipeline_shortage::none, blocks * B - 3, &err), 1);
  ASSERT_TRUE(r.work_off_caller);
  ASSERT_EQ(r.log.size(), blocks * 6);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    SCOPED_TRACE(i);
    const auto at = [&](step_kind s, bool begin, std::uint32_t block) { return position(r.log, {s, block, begin}); };
    EXPECT_LT(at(TAKE, false, i), at(WORK, true, i));
    EXPECT_LT(at(WORK, false, i), at(GIVE, true, i));
    if (i + 1 < blocks) {
      EXPECT_LT(at(WORK, false, i), at(WORK, true, i + 1));   // one chain, one block at a time
      EXPECT_LT(at(GIVE, false, i), at(GIVE, true, i + 1));
    }
    if (i + 2 < blocks) {
      EXPECT_LT(at(GIVE, false, i), at(TAKE, true, i + 2));   // the same buffer
    }
  }
}

TEST_F(BlockPipeline, AFailedStepEndsTheRunWithItsCodeOnEveryRoad) {
  const std::uint32_t blocks = 3;
  for (pipeline_shortage road : roads) {
    for (step_kind step : {TAKE, WORK, GIVE}) {
      for (std::uint32_t at : {0u, 1u, blocks - 1}) {
        SCOPED_TRACE(std::string(road_name(road)) + ", " + step_names[step] + " of block " + std::to_string(at));
        recorder r;
        r.fail_step = step;
        r.fail_block = at;
        error_code err = 0;
        EXPECT_EQ(run(&r, road, blocks * B, &err), 0);
        EXPECT_EQ(err, 100u + step);
        // The blocks before the failed one were given, none after it; on the
        // helper's road a block is taken before the one ahead of it is given.
        std::vector<std::uint32_t> expected = serial_chain(blocks * B);
        expected.resize(road == pipeline_shortage::none && step == TAKE && at > 0 ? at - 1 : at);
        EXPECT_EQ(r.given, expected);
        if (road != pipeline_shortage::none) {
          EXPECT_EQ(r.log, serial_log(blocks, step, at));
        } else {
          // The helper's road may have taken the next block, and worked on
          // it when a give failed, but goes no further: the blocks that each
          // step may have seen.
          const std::uint32_t reach[] = {step == TAKE ? at + 1 : at + 2, step == TAKE ? at : step == WORK ? at + 1 : at + 2,
                                         at + 1};
          for (const event &e : r.log) {
            EXPECT_LT(e.block, reach[e.step]) << step_names[e.step];
          }
        }
      }
    }
  }
}

}  // namespace
