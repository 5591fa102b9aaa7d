// The back-off of a recovery that keeps failing: the delay before the next try doubles from the
// first one and stops at a minute.
#include "server/lifecycle/index_state.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tw::mcp {
namespace {

using std::chrono::milliseconds;

TEST(Recovery, DelayDoublesUpToAMinute) {
  struct Case {
    milliseconds first;
    int failures;
    milliseconds delay;
  };
  constexpr Case kCases[] = {
      {milliseconds(100), 1, milliseconds(100)},
      {milliseconds(100), 2, milliseconds(200)},
      {milliseconds(100), 10, milliseconds(51'200)},
      // 102.4 s and more are held at the minute.
      {milliseconds(100), 11, milliseconds(60'000)},
      {milliseconds(100), 40, milliseconds(60'000)},
      {milliseconds(30'000), 2, milliseconds(60'000)},
      {milliseconds(59'999), 2, milliseconds(60'000)},
      {milliseconds(60'000), 1, milliseconds(60'000)},
  };
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.first.count() << " ms, " << c.failures << " failures");
    Recovery recovery;
    recovery.failed_note = "Note: pending\n";
    auto now = start;
    for (int i = 0; i < c.failures; ++i) {
      recovery.failed(now, c.first);
      now = recovery.retry_at;
    }
    EXPECT_EQ(recovery.delay, c.delay);
    EXPECT_EQ(recovery.failures, c.failures);
    EXPECT_FALSE(recovery.due(recovery.retry_at - milliseconds(1)));
    EXPECT_TRUE(recovery.due(recovery.retry_at));
  }
}

TEST(Recovery, NothingIsDueWithoutAFailedTry) {
  Recovery recovery;
  EXPECT_FALSE(recovery.due(std::chrono::steady_clock::now()));
}

}  // namespace
}  // namespace tw::mcp
