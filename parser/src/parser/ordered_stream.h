// Runs one task per item on the worker pool and hands the results to a consumer in item order, as
// they come: oneTBB's pipeline, an ordered stage numbering the items, a parallel stage producing
// their results and an ordered stage consuming them. At most a window of items is in flight, so
// the results waiting for the consumer are bounded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_group.h>
#include <utility>

namespace tw::parser_detail {

/// Calls `produce(i)` for every item i below `count` on the workers and `consume(i, result&)`
/// for one item at a time, in item order, on whichever thread finished it (never two at once).
/// A `consume` returning false ends the run early: no later result is consumed, and the call
/// returns false. An exception of `produce` or `consume` is rethrown here once every worker has
/// stopped. At most `window` items are produced ahead of the consumer.
template <typename T, typename Produce, typename Consume>
bool run_in_order(size_t count, size_t window, const Produce& produce, const Consume& consume) {
  using Item = std::pair<size_t, T>;
  size_t next = 0;       // touched by the numbering stage only
  bool stopped = false;  // touched by the consuming stage only
  tbb::task_group_context run;
  const auto number = [&](tbb::flow_control& flow) -> size_t {
    if (next == count) flow.stop();
    return next == count ? 0 : next++;
  };
  const auto work = [&](size_t i) { return Item{i, produce(i)}; };
  const auto take = [&](Item item) {
    if (stopped) return;
    if (!consume(item.first, item.second)) {
      stopped = true;
      run.cancel_group_execution();
    }
  };
  tbb::parallel_pipeline(std::max<size_t>(window, 1),
                         tbb::make_filter<void, size_t>(tbb::filter_mode::serial_in_order, number) &
                             tbb::make_filter<size_t, Item>(tbb::filter_mode::parallel, work) &
                             tbb::make_filter<Item, void>(tbb::filter_mode::serial_in_order, take),
                         run);
  return !stopped;
}

}  // namespace tw::parser_detail
