/*
 * Checks `run_in_order`, which computes `count` results by index with a task and hands each one to
 * a consumer in index order, with at most `window` results started ahead of the one being
 * consumed. The tests check that every result arrives in order, that production stays within the
 * window, and that the run finishes when the pool has no worker to lend. They also check that a
 * consumer returning false ends the run with false, and that an exception from a task or from the
 * consumer reaches the caller.
 */
#include "parser/ordered_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <tbb/global_control.h>
#include <vector>

namespace tw::parser_detail {
namespace {

struct Case {
  size_t count;
  size_t window;
};

TEST(OrderedStream, ConsumesEveryResultInOrder) {
  // The cases cover an empty run, a single item, a window of one that serialises the run, and
  // windows smaller and far smaller than the count.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{1000, 1}, Case{1000, 3}, Case{5000, 64}}) {
    std::vector<size_t> seen;
    const bool done = run_in_order<size_t>(
        c.count, c.window, [](size_t i) { return i * 7; },
        [&](size_t i, size_t& value) {
          EXPECT_EQ(value, i * 7);
          seen.push_back(i);
          return true;
        });
    EXPECT_TRUE(done);
    ASSERT_EQ(seen.size(), c.count) << "window " << c.window;
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
  }
}

TEST(OrderedStream, ProducesAtMostAWindowAheadOfTheConsumer) {
  for (const size_t window : {size_t{1}, size_t{4}, size_t{32}}) {
    // `started` counts the tasks that have begun; it is atomic because tasks may run on several
    // threads.
    std::atomic<size_t> started = 0;
    size_t furthest = 0;
    run_in_order<size_t>(
        3000, window, [&](size_t) { return started.fetch_add(1); },
        [&](size_t i, size_t&) {
          // When index i is consumed, `started - i` is how many tasks have begun counting from i,
          // so the largest such gap bounds how far production ran ahead.
          furthest = std::max(furthest, started.load() - i);
          return true;
        });
    EXPECT_LE(furthest, window);
  }
}

TEST(OrderedStream, RunsWithoutAnyPoolWorker) {
  // With parallelism capped at 1 there is no pool worker, so the run must make progress on the
  // calling thread alone; the sum of 0..299 is 299 * 300 / 2 = 44850.
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  int sum = 0;
  EXPECT_TRUE(run_in_order<int>(
      300, 2, [](size_t i) { return static_cast<int>(i); },
      [&](size_t, int& value) {
        sum += value;
        return true;
      }));
  EXPECT_EQ(sum, 299 * 300 / 2);
}

TEST(OrderedStream, ConsumerStopsTheRun) {
  size_t last = 0;
  EXPECT_FALSE(run_in_order<size_t>(
      10000, 4, [](size_t i) { return i; },
      [&](size_t i, size_t&) {
        last = i;
        // Returns false on index 10, so 10 is the last index consumed and the run reports false.
        return i < 10;
      }));
  EXPECT_EQ(last, 10u);
}

TEST(OrderedStream, FailureReachesTheCaller) {
  // A failing task, then a failing consumer.
  for (const bool in_task : {true, false}) {
    size_t consumed = 0;
    EXPECT_THROW(run_in_order<size_t>(
                     10000, 8,
                     [&](size_t i) {
                       // The task fails at index 50, so the consumer can only have seen indexes
                       // below 50.
                       if (in_task && i == 50) throw std::runtime_error("task failed");
                       return i;
                     },
                     [&](size_t i, size_t&) {
                       // The consumer fails at index 50 after counting 0..49, so `consumed` is
                       // exactly 50 here.
                       if (!in_task && i == 50) throw std::runtime_error("consumer failed");
                       ++consumed;
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_LE(consumed, 50u);
  }
}

}  // namespace
}  // namespace tw::parser_detail
