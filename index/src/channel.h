// An unbounded multi-producer queue of paths: senders never block; the receiver can take what
// is there or wait for more until a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

namespace tw::index {

class PathChannel {
 public:
  void send(std::filesystem::path path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(path));
    }
    ready_.notify_one();
  }

  /// Everything queued now; empty when nothing is.
  std::vector<std::filesystem::path> take_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return take_locked();
  }

  /// Everything queued once something is, or empty when `deadline` passes first.
  std::vector<std::filesystem::path> wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !items_.empty(); });
    return take_locked();
  }

 private:
  std::vector<std::filesystem::path> take_locked() {
    std::vector<std::filesystem::path> out(std::make_move_iterator(items_.begin()),
                                           std::make_move_iterator(items_.end()));
    items_.clear();
    return out;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::filesystem::path> items_;
};

}  // namespace tw::index
