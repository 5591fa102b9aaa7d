// Runs one task per item on the worker pool and hands the results to a consumer in item order, as
// they come: oneTBB's pipeline, an ordered stage numbering the items, a parallel stage producing
// their results and an ordered stage consuming them. At most a window of items is in flight, so
// the results waiting for the consumer are bounded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_group.h>
#include <vector>

namespace tw::parser_detail {

/// Calls `produce(i)` for every item i below `count` on the workers and `consume(i, result&)`
/// for one item at a time, in item order, on whichever thread finished it (never two at once).
/// A `consume` returning false ends the run early: no later result is consumed, and the call
/// returns false. An exception of `produce` or `consume` is rethrown here once every worker has
/// stopped. At most `window` items are produced ahead of the consumer.
template <typename T, typename Produce, typename Consume>
bool run_in_order(size_t count, size_t window, const Produce& produce, const Consume& consume) {
  // The pipeline passes item numbers only; each result waits in its item's slot. A run that stops
  // early leaves results behind that no later stage takes (the pipeline would not free them):
  // the slots do.
  std::vector<T> results(count);
  size_t next = 0;       // touched by the numbering stage only
  bool stopped = false;  // touched by the consuming stage only
  tbb::task_group_context run;
  const auto number = [&](tbb::flow_control& flow) -> size_t {
    if (next == count) flow.stop();
    return next == count ? 0 : next++;
  };
  const auto work = [&](size_t i) {
    results[i] = produce(i);
    return i;
  };
  const auto take = [&](size_t i) {
    if (stopped) return;
    if (!consume(i, results[i])) {
      stopped = true;
      run.cancel_group_execution();
    }
    results[i] = T{};
  };
  tbb::parallel_pipeline(
      std::max<size_t>(window, 1),
      tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order, number) &
          tbb::make_filter<size_t, size_t>(tbb::filter_mode::parallel, work) &
          tbb::make_filter<size_t, void>(tbb::filter_mode::serial_in_order, take),
      run);
  return !stopped;
}

}  // namespace tw::parser_detail
