#include "tw/index/watcher.h"

#include "tw/core/contain.h"
#include "tw/core/language.h"
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/core/unique_fd.h"
#include "tw/index/path_filter.h"
#include "tw/index/read_policy.h"

#include "channel.h"
#include "join_path.h"
#include "log_targets.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <errno.h>
#include <optional>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace tw::index {
namespace {

constexpr std::string_view kTarget = log_targets::index::kWatcher;
constexpr uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Events that change a file: creation, modification of content or metadata, removal, renames.
// Opening, reading and closing are not watched at all.
constexpr uint32_t kFileChange =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;

struct DirClose {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

bool is_directory(const std::string& dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info {};
  const std::string path = join_path(dir, entry.d_name);
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The inotify side: owns the descriptors, the map from watch descriptors to directories and the
// thread that reads events. Lives at a fixed address while its thread runs.
class Notifier {
 public:
  Notifier(std::string root, PathFilter filter, std::optional<ReadPolicy> policy, UniqueFd inotify,
           UniqueFd stop, PathChannel& channel)
      : root_(std::move(root)),
        filter_(std::move(filter)),
        policy_(std::move(policy)),
        inotify_(std::move(inotify)),
        stop_(std::move(stop)),
        channel_(channel) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() { stop(); }

  /// Watches the root itself; the errno of a failure, 0 on success.
  int watch_root() {
    const int wd = ::inotify_add_watch(inotify_.get(), root_.c_str(), kDirMask);
    if (wd < 0) return errno;
    dirs_[wd] = root_;
    return 0;
  }

  void start() {
    watch_tree(root_, /*send_files=*/false);
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    while (::write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

 private:
  // Serves events until stopped. When the notifier fails it is opened again (with every
  // directory watched anew) rather than left dead while the owner believes it watches; the root
  // is reported as changed, since events may have been lost meanwhile.
  // An exception (an allocation failure, say) must not leave the thread: one while serving counts
  // as a failed notifier, one while reopening as a failed try.
  void run() {
    while (contain([this] { return serve_events(); },
                   [](std::string_view what) {
                     log::warn(kTarget, "Watch error: {}", what);
                     return true;
                   })) {
      const bool reopened = contain([this] { return reopen(); },
                                    [this](std::string_view what) {
                                      log::warn(kTarget, "Watch error: {}", what);
                                      return !stop_requested_within(1000);
                                    });
      if (!reopened) return;
    }
  }

  // False when asked to stop, true when the notifier failed.
  bool serve_events() {
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log::warn(kTarget, "Watch error: {}", os_error_text(errno));
        return true;
      }
      if (fds[1].revents != 0) return false;
      if ((fds[0].revents & POLLIN) != 0) {
        if (!read_events()) return true;
      } else if (fds[0].revents != 0) {
        log::warn(kTarget, "Watch error: {}", "notification descriptor failed");
        return true;
      }
    }
  }

  // Opens a new notifier and watches the tree again, retrying every second while that fails
  // (each failed try reports the root, so the owner still re-indexes before its next request).
  // False when asked to stop meanwhile.
  bool reopen() {
    for (;;) {
      UniqueFd fresh(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
      if (fresh.valid()) {
        inotify_ = std::move(fresh);
        dirs_.clear();
        if (const int error = watch_root(); error == 0) {
          watch_tree(root_, /*send_files=*/false);
          channel_.send(root_);
          log::warn(kTarget, "Watch: notifier opened again; re-indexing to catch lost changes");
          return true;
        } else {
          log::warn(kTarget, "Watch error: {}", os_error_text(error));
        }
      } else {
        log::warn(kTarget, "Watch error: {}", os_error_text(errno));
      }
      channel_.send(root_);
      if (stop_requested_within(1000)) return false;
    }
  }

  // Waits up to `ms` milliseconds for the owner to ask the thread to stop.
  bool stop_requested_within(int ms) {
    pollfd stop = {stop_.get(), POLLIN, 0};
    return ::poll(&stop, 1, ms) > 0;
  }

  // Reads until the queue is empty; false when reading failed for good.
  bool read_events() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        log::warn(kTarget, "Watch error: {}", os_error_text(errno));
        return false;
      }
      handle_batch(buffer, static_cast<size_t>(got));
    }
  }

  void handle_batch(const char* buffer, size_t size) {
    // Directories moved away in this batch, by cookie; a move inside the tree removes its entry.
    std::unordered_map<uint32_t, std::string> moved_away;
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= size) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += sizeof(inotify_event) + event->len;
      handle_event(*event, moved_away);
    }
    for (const auto& [cookie, old_path] : moved_away) {
      forget_tree(old_path);
      if (keeps(relative(old_path))) channel_.send(old_path);
    }
  }

  void handle_event(const inotify_event& event,
                    std::unordered_map<uint32_t, std::string>& moved_away) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      // Events were lost: report a change and make sure every directory is watched again.
      channel_.send(root_);
      watch_tree(root_, /*send_files=*/false);
      return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      dirs_.erase(event.wd);
      return;
    }
    const auto dir = dirs_.find(event.wd);
    if (dir == dirs_.end() || event.len == 0 || event.name[0] == '\0') return;
    std::string path = join_path(dir->second, event.name);
    if ((event.mask & IN_ISDIR) == 0) {
      if ((event.mask & kFileChange) != 0) offer(path);
      return;
    }
    if ((event.mask & IN_MOVED_FROM) != 0) moved_away[event.cookie] = path;
    if ((event.mask & IN_MOVED_TO) != 0) moved_away.erase(event.cookie);
    if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && should_watch(path)) {
      watch_tree(path, /*send_files=*/true);
    }
  }

  // The part of `path` below the root, as text; the whole path when it is not below the root.
  std::string relative(const std::string& path) const {
    if (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
        path[root_.size()] == '/') {
      return text::to_valid_utf8(std::string_view(path).substr(root_.size() + 1));
    }
    return text::to_valid_utf8(path);
  }

  // Whether a negation of the ignore files overrides the patterns' refusal of `rel`: the index
  // run keeps such a file, and enters such a folder for what the negations re-include.
  bool reincluded(const std::string& rel) const { return policy_ && !policy_->refusal(rel); }

  bool keeps(const std::string& rel) const {
    if (filter_.rejects_as_secret(rel)) return false;
    return !filter_.matches_pattern(rel) || reincluded(rel);
  }

  bool should_watch(const std::string& dir) const {
    const std::string_view name = text::last_path_component(dir);
    if (name == ".git") return false;
    const std::string rel = relative(dir);
    return !filter_.covers_subtree(rel) || reincluded(rel);
  }

  void offer(const std::string& path) {
    if (!keeps(relative(path))) return;
    if (!language_from_path(std::string_view(path))) return;
    channel_.send(path);
  }

  // Watches `top` and every directory below it (iteratively); with `send_files`, also offers the
  // files already there, which appeared before the watches could report them.
  void watch_tree(const std::string& top, bool send_files) {
    std::vector<std::string> stack = {top};
    while (!stack.empty()) {
      const std::string dir = std::move(stack.back());
      stack.pop_back();
      const int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kDirMask);
      if (wd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
          log::warn(kTarget, "Watch error: {}: {}", text::to_valid_utf8(dir), os_error_text(errno));
        }
        continue;
      }
      dirs_[wd] = dir;
      DirPtr handle(::opendir(dir.c_str()));
      if (!handle) continue;
      while (const dirent* entry = ::readdir(handle.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = join_path(dir, entry->d_name);
        if (is_directory(dir, *entry)) {
          if (should_watch(path)) stack.push_back(std::move(path));
        } else if (send_files) {
          offer(path);
        }
      }
    }
  }

  // Stops watching a directory that left the tree, and everything below it.
  void forget_tree(const std::string& top) {
    const std::string prefix = top + "/";
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (it->second == top || text::starts_with(it->second, prefix)) {
        ::inotify_rm_watch(inotify_.get(), it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::string root_;
  PathFilter filter_;
  std::optional<ReadPolicy> policy_;
  UniqueFd inotify_;
  UniqueFd stop_;
  PathChannel& channel_;
  std::unordered_map<int, std::string> dirs_;
  std::thread thread_;
};

}  // namespace

struct FileWatcher::State {
  PathChannel channel;
  std::unique_ptr<Notifier> notifier;  // declared after the channel it sends to
  std::vector<std::filesystem::path> pending;
  std::unordered_set<std::string> pending_set;

  void add_pending(std::filesystem::path path) {
    if (pending_set.insert(path.native()).second) pending.push_back(std::move(path));
  }
};

FileWatcher::FileWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWatcher::FileWatcher(FileWatcher&&) noexcept = default;
FileWatcher& FileWatcher::operator=(FileWatcher&&) noexcept = default;
FileWatcher::~FileWatcher() = default;

Result<FileWatcher> FileWatcher::new_with_filter(const std::filesystem::path& root,
                                                 const std::vector<std::string>& ignore_patterns,
                                                 bool filter_secrets) {
  PathFilter filter = PathFilter::from_repo(root, ignore_patterns, filter_secrets);
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify.valid()) return fail(Error::index("Watcher error: " + os_error_text(errno)));
  UniqueFd stop(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!stop.valid()) return fail(Error::index("Watcher error: " + os_error_text(errno)));
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(root.c_str(), nullptr), &::free);
  if (!resolved) return fail(Error::index("Watch error: " + os_error_text(errno)));
  auto state = std::make_unique<State>();
  // Asked only about paths the patterns refuse, to keep what the ignore files re-include.
  Result<ReadPolicy> policy = ReadPolicy::open(resolved.get(), ignore_patterns, filter_secrets);
  std::optional<ReadPolicy> reinclusions;
  if (policy) reinclusions.emplace(std::move(*policy));
  state->notifier =
      std::make_unique<Notifier>(resolved.get(), std::move(filter), std::move(reinclusions),
                                 std::move(inotify), std::move(stop), state->channel);
  if (const int error = state->notifier->watch_root(); error != 0) {
    return fail(Error::index("Watch error: " + os_error_text(error)));
  }
  state->notifier->start();
  log::info(kTarget, "File watcher started for: {}", root.string());
  return FileWatcher(std::move(state));
}

bool FileWatcher::has_pending_changes() {
  for (std::filesystem::path& path : state_->channel.take_all()) {
    state_->add_pending(std::move(path));
  }
  return !state_->pending.empty();
}

std::vector<std::filesystem::path> FileWatcher::drain_pending(uint64_t debounce_ms) {
  using Clock = std::chrono::steady_clock;
  const auto quiet = std::chrono::milliseconds(debounce_ms);
  const Clock::time_point give_up = Clock::now() + 10 * quiet;
  for (std::filesystem::path& path : state_->channel.take_all()) {
    state_->add_pending(std::move(path));
  }
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= give_up) break;
    std::vector<std::filesystem::path> arrived =
        state_->channel.wait_until(std::min(now + quiet, give_up));
    if (arrived.empty()) break;
    for (std::filesystem::path& path : arrived) state_->add_pending(std::move(path));
  }
  std::vector<std::filesystem::path> paths = std::move(state_->pending);
  state_->pending.clear();
  state_->pending_set.clear();
  return paths;
}

}  // namespace tw::index
