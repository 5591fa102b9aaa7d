#include "parser/ordered_stream.h"

#include <gtest/gtest.h>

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
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{1000, 1}, Case{1000, 3}, Case{5000, 64}}) {
    OrderedStream<size_t> stream(c.count, c.window);
    std::vector<size_t> seen;
    const bool done = stream.run([](size_t i) { return i * 7; },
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

TEST(OrderedStream, RunsWithoutAnyPoolWorker) {
  // The producing thread then does every task itself: the consumer must not wait for a worker.
  tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  OrderedStream<int> stream(300, 2);
  int sum = 0;
  EXPECT_TRUE(stream.run([](size_t i) { return static_cast<int>(i); },
                         [&](size_t, int& value) {
                           sum += value;
                           return true;
                         }));
  EXPECT_EQ(sum, 299 * 300 / 2);
}

TEST(OrderedStream, ConsumerStopsTheRun) {
  OrderedStream<size_t> stream(10000, 4);
  size_t last = 0;
  EXPECT_FALSE(stream.run([](size_t i) { return i; },
                          [&](size_t i, size_t&) {
                            last = i;
                            return i < 10;
                          }));
  EXPECT_EQ(last, 10u);
}

TEST(OrderedStream, TaskFailureReachesTheCaller) {
  OrderedStream<size_t> stream(10000, 8);
  size_t consumed = 0;
  EXPECT_THROW(stream.run(
                   [](size_t i) {
                     if (i == 50) throw std::runtime_error("task failed");
                     return i;
                   },
                   [&](size_t, size_t&) {
                     ++consumed;
                     return true;
                   }),
               std::runtime_error);
  EXPECT_LE(consumed, 50u);
}

}  // namespace
}  // namespace tw::parser_detail
