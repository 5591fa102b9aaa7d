// Runs one task per item on the worker pool while the calling thread takes the results in item
// order, as they come. Workers claim items in increasing order and stay at most a window ahead
// of the consumer, so the results waiting at any time are bounded and the item the consumer
// waits for is always being worked on.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <thread>
#include <utility>
#include <vector>

namespace tw::parser_detail {

template <typename T>
class OrderedStream {
 public:
  OrderedStream(size_t count, size_t window)
      : slots_(count), window_(std::max<size_t>(window, 1)) {}

  /// Calls `produce(i)` for every item on the workers and `consume(i, result&)` on this thread
  /// in item order; a `consume` returning false ends the run early (returns false then). An
  /// exception of a task is rethrown here once every worker has stopped.
  template <typename Produce, typename Consume>
  bool run(Produce&& produce, Consume&& consume) {
    // The workers run under a thread of their own: this thread only consumes, and with no pool
    // worker available that thread still does every task itself.
    std::thread producer([&] { produce_all(produce); });
    const StopAndJoin guard{*this, producer};
    for (size_t i = 0; i < slots_.size(); ++i) {
      std::optional<T> result = wait_for(i);
      if (!result) break;  // a task failed
      if (!consume(i, *result)) return false;
    }
    guard.finish();
    if (error_) std::rethrow_exception(error_);
    return true;
  }

 private:
  // Stops the workers and waits for them on every way out of `run`.
  struct StopAndJoin {
    OrderedStream& stream;
    std::thread& producer;
    void finish() const {
      stream.stop();
      if (producer.joinable()) producer.join();
    }
    ~StopAndJoin() { finish(); }
  };

  template <typename Produce>
  void produce_all(Produce& produce) {
    try {
      // One task per worker: each claims items until none is left.
      const int workers = std::max(1, tbb::this_task_arena::max_concurrency() - 1);
      tbb::task_group tasks;
      for (int w = 0; w < workers; ++w) tasks.run([&] { work(produce); });
      tasks.wait();
    } catch (...) {
      fail(std::current_exception());
    }
  }

  template <typename Produce>
  void work(Produce& produce) {
    for (;;) {
      size_t item = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_ || next_ >= slots_.size()) return;
        item = next_++;
        ++waiting_;
        taken_.wait(lock, [&] { return stopped_ || item < consumed_ + window_; });
        --waiting_;
        if (stopped_) return;
      }
      try {
        T result = produce(item);
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[item] = std::move(result);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      ready_.notify_one();
    }
  }

  // Takes item's result once it is there. Waiting workers are woken each time a quarter of the
  // window is consumed, and always before this thread waits (the item it waits for may be one
  // that a waiting worker holds).
  std::optional<T> wait_for(size_t item) {
    std::optional<T> result;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!slots_[item] && error_ == nullptr && waiting_ > 0) wake_workers(lock);
    ready_.wait(lock, [&] { return slots_[item].has_value() || error_ != nullptr; });
    if (!slots_[item]) return result;
    result = std::move(slots_[item]);
    slots_[item].reset();
    consumed_ = item + 1;
    if (waiting_ > 0 && consumed_ % std::max<size_t>(window_ / 4, 1) == 0) wake_workers(lock);
    return result;
  }

  void wake_workers(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    taken_.notify_all();
    lock.lock();
  }

  void fail(std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = error;
      stopped_ = true;
    }
    ready_.notify_all();
    taken_.notify_all();
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    taken_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;  // a result arrived, or a task failed
  std::condition_variable taken_;  // the consumer moved on, or the run stops
  std::vector<std::optional<T>> slots_;
  const size_t window_;
  size_t next_ = 0;      // the next item to claim
  size_t consumed_ = 0;  // items before this one are consumed
  size_t waiting_ = 0;   // workers waiting for the consumer
  bool stopped_ = false;
  std::exception_ptr error_;
};

}  // namespace tw::parser_detail
