#include "tw/index/watcher.h"

#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tw::index {
namespace {

using Clock = std::chrono::steady_clock;
using PathSet = std::set<std::string>;
constexpr uint64_t kDebounceMs = 100;

class WatcherTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& patterns = {}, bool filter_secrets = true) {
    Result<FileWatcher> made = FileWatcher::new_with_filter(repo_.root(), patterns, filter_secrets);
    ASSERT_TRUE(made) << made.error();
    watcher_.emplace(std::move(made).value());
    root_ = std::filesystem::canonical(repo_.root());
  }

  // Drains until every expected path was seen or a generous deadline passes; returns everything
  // seen, root-relative. Each drain must hand out a path at most once.
  PathSet collect(const PathSet& expected) {
    PathSet seen;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline &&
           !std::includes(seen.begin(), seen.end(), expected.begin(), expected.end())) {
      PathSet batch;
      for (const std::filesystem::path& path : watcher_->drain_pending(kDebounceMs)) {
        const std::string rel = path.lexically_relative(root_).string();
        EXPECT_TRUE(batch.insert(rel).second) << "handed out twice: " << rel;
        seen.insert(rel);
      }
    }
    return seen;
  }

  // Makes a change that is surely reported and waits for it: events are queued in order, so
  // everything done before has been handled by then.
  PathSet collect_up_to_sentinel() {
    repo_.write("sentinel.ts", "x");
    return collect({"sentinel.ts"});
  }

  testing::TempRepo repo_{{"src/app.ts", "let a = 1;\n"},
                          {"src/old.ts", "export {};\n"},
                          {"lib/util.go", "package lib\n"},
                          {"README.md", "# readme\n"}};
  std::optional<FileWatcher> watcher_;
  std::filesystem::path root_;
};

TEST_F(WatcherTest, ReportsCreateModifyDeleteAndMove) {
  start();
  EXPECT_FALSE(watcher_->has_pending_changes());
  repo_.write("src/new.ts", "export const n = 1;\n");
  for (int i = 0; i < 5; ++i) repo_.write("src/app.ts", "let a = " + std::to_string(i) + ";\n");
  repo_.remove("lib/util.go");
  std::filesystem::rename(repo_.path("src/old.ts"), repo_.path("src/renamed.ts"));
  const PathSet expected = {"src/new.ts", "src/app.ts", "lib/util.go", "src/old.ts",
                            "src/renamed.ts"};
  EXPECT_EQ(collect(expected), expected);
}

TEST_F(WatcherTest, HasPendingChangesSeesAChangeWithoutBlocking) {
  start();
  repo_.write("src/app.ts", "let a = 2;\n");
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  bool pending = false;
  while (!pending && Clock::now() < deadline) {
    pending = watcher_->has_pending_changes();
    if (!pending) std::this_thread::yield();
  }
  ASSERT_TRUE(pending);
  EXPECT_EQ(collect({"src/app.ts"}), (PathSet{"src/app.ts"}));
}

TEST_F(WatcherTest, IgnoredPathsAccessAndDirectoriesSendNothing) {
  start({"node_modules", "*.gen.ts"});
  repo_.write("README.md", "changed\n");
  repo_.write("src/api.gen.ts", "x\n");
  repo_.write("node_modules/pkg/index.js", "x\n");
  repo_.write("web/node_modules/a.ts", "x\n");
  repo_.write(".env", "KEY=1\n");
  repo_.write("config/api_token.txt", "x\n");
  std::filesystem::create_directories(repo_.path("empty/dir"));
  {
    std::ifstream in(repo_.path("src/app.ts"));
    std::string s;
    std::getline(in, s);
  }
  EXPECT_EQ(collect_up_to_sentinel(), (PathSet{"sentinel.ts"}));
}

// A folder the patterns refuse is watched where the ignore files re-include part of it, as the
// index run keeps that part; the rest of it, and other refused folders, send nothing.
TEST_F(WatcherTest, WhatANegationReincludesIsSent) {
  std::filesystem::create_directory(repo_.path(".git"));
  repo_.write(".gitignore", "logs/**\n!logs/important/\n!logs/important/**\n");
  repo_.write("logs/important/keep.ts", "x\n");
  repo_.write("logs/other/drop.ts", "x\n");
  start({"logs", "node_modules"});
  repo_.write("logs/important/keep.ts", "y\n");
  repo_.write("logs/important/new/added.ts", "x\n");
  repo_.write("logs/other/drop.ts", "y\n");
  repo_.write("logs/drop.ts", "x\n");
  repo_.write("node_modules/pkg/index.ts", "x\n");
  EXPECT_EQ(collect_up_to_sentinel(),
            (PathSet{"logs/important/keep.ts", "logs/important/new/added.ts", "sentinel.ts"}));
}

TEST_F(WatcherTest, SecretDirectoriesAndHiddenNamesAreStillSent) {
  start();
  repo_.write("src/secrets/handler.ts", "x\n");
  repo_.write(".storybook/main.ts", "x\n");
  const PathSet expected = {"src/secrets/handler.ts", ".storybook/main.ts"};
  EXPECT_EQ(collect(expected), expected);
}

TEST_F(WatcherTest, NewDirectoriesAreScannedAndWatched) {
  start();
  // A tree built elsewhere and moved in at once: its files were never seen being created.
  testing::TempRepo outside({{"pkg/a.ts", "a\n"}, {"pkg/deep/b.py", "b\n"}});
  std::filesystem::rename(outside.path("pkg"), repo_.path("pkg"));
  EXPECT_EQ(collect({"pkg/a.ts", "pkg/deep/b.py"}), (PathSet{"pkg/a.ts", "pkg/deep/b.py"}));
  repo_.write("pkg/deep/c.rs", "c\n");
  EXPECT_EQ(collect({"pkg/deep/c.rs"}), (PathSet{"pkg/deep/c.rs"}));
}

TEST_F(WatcherTest, WatchesFollowAMovedDirectory) {
  start();
  std::filesystem::rename(repo_.path("lib"), repo_.path("moved"));
  EXPECT_EQ(collect({"moved/util.go"}), (PathSet{"moved/util.go"}));
  repo_.write("moved/util.go", "package moved\n");
  EXPECT_EQ(collect({"moved/util.go"}), (PathSet{"moved/util.go"}));
}

TEST_F(WatcherTest, DirectoryMovedOutOfTheRootIsReported) {
  start();
  testing::TempRepo outside;
  std::filesystem::rename(repo_.path("lib"), outside.path("lib"));
  EXPECT_EQ(collect({"lib"}), (PathSet{"lib"}));
  // Changes in the moved-away tree no longer concern this root.
  outside.write("lib/util.go", "package gone\n");
  EXPECT_EQ(collect_up_to_sentinel(), (PathSet{"sentinel.ts"}));
}

TEST_F(WatcherTest, DrainNeverWaitsLongerThanTenPeriods) {
  start();
  // A period long enough that no write of the loop below, on a loaded machine under a sanitizer,
  // pauses a whole one.
  constexpr uint64_t kPeriodMs = 500;
  std::atomic<bool> stop{false};
  // Writes for up to 60 s without ever pausing a whole period: only the cap ends the drain.
  std::thread writer([&] {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    for (int i = 0; !stop && Clock::now() < until; ++i) {
      repo_.write("src/app.ts", std::to_string(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const Clock::time_point started = Clock::now();
  const std::vector<std::filesystem::path> paths = watcher_->drain_pending(kPeriodMs);
  const auto waited = Clock::now() - started;
  stop = true;
  writer.join();
  EXPECT_EQ(paths.size(), 1u);
  // Only the cap of ten periods (5 s) ends the drain; a little slack for a loaded machine.
  EXPECT_GE(waited, 10 * std::chrono::milliseconds(kPeriodMs));
  EXPECT_LT(waited, 10 * std::chrono::milliseconds(kPeriodMs) + std::chrono::seconds(2));
}

// The descriptors of this process that are inotify instances.
std::vector<int> inotify_descriptors() {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == "anon_inode:inotify") {
      found.push_back(std::stoi(entry.path().filename().string()));
    }
  }
  return found;
}

TEST_F(WatcherTest, KeepsWatchingAfterTheNotifierFails) {
#if defined(__SANITIZE_THREAD__)
  // The failure is injected by swapping the descriptor under the notifier's thread, a race by
  // design that the thread sanitizer rightly reports.
  GTEST_SKIP() << "the injected failure races with the notifier's thread by design";
#endif
  ASSERT_TRUE(inotify_descriptors().empty());
  start();
  const std::vector<int> notifier = inotify_descriptors();
  ASSERT_EQ(notifier.size(), 1u);
  // Put a pipe whose writer is gone in the notifier's place: once the pending wait wakes (the
  // old instance still reports the next change), the descriptor reads as hung up.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);
  ASSERT_GE(::dup2(ends[0], notifier[0]), 0);
  ::close(ends[0]);
  repo_.write("src/app.ts", "let a = 3;\n");
  // The watcher reports the root (changes may have been lost) and then sees later changes.
  EXPECT_TRUE(collect({"."}).contains("."));
  repo_.write("src/after.ts", "export {};\n");
  EXPECT_TRUE(collect({"src/after.ts"}).contains("src/after.ts"));
}

// The inodes of the directories an inotify descriptor watches, from its /proc entry.
std::set<ino_t> watched_inodes(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  std::set<ino_t> inodes;
  for (std::string line; std::getline(info, line);) {
    const size_t at = line.find(" ino:");
    if (line.starts_with("inotify wd:") && at != std::string::npos) {
      inodes.insert(std::stoull(line.substr(at + 5), nullptr, 16));
    }
  }
  return inodes;
}

TEST_F(WatcherTest, GitFolderIsNotWatched) {
  repo_.write(".git/HEAD", "ref: refs/heads/main\n");
  std::filesystem::create_directories(repo_.path(".git/objects/ab"));
  start();
  const std::vector<int> notifier = inotify_descriptors();
  ASSERT_EQ(notifier.size(), 1u);
  const std::set<ino_t> watched = watched_inodes(notifier[0]);
  const auto inode = [&](std::string_view rel) {
    struct stat info {};
    EXPECT_EQ(::stat(repo_.path(rel).c_str(), &info), 0) << rel;
    return info.st_ino;
  };
  EXPECT_TRUE(watched.contains(inode("src")));
  EXPECT_FALSE(watched.contains(inode(".git")));
  EXPECT_FALSE(watched.contains(inode(".git/objects")));
}

TEST_F(WatcherTest, QueueOverflowReportsTheRoot) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the injected queue races with the notifier's thread by design";
#endif
  ASSERT_TRUE(inotify_descriptors().empty());
  start();
  const std::vector<int> notifier = inotify_descriptors();
  ASSERT_EQ(notifier.size(), 1u);
  // A queue holding one overflow event takes the notifier's place; the old instance still wakes
  // the pending wait on the next change, which then reads the new queue.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  inotify_event overflow{};
  overflow.wd = -1;
  overflow.mask = IN_Q_OVERFLOW;
  ASSERT_EQ(::write(ends[1], &overflow, sizeof overflow), static_cast<ssize_t>(sizeof overflow));
  ASSERT_GE(::dup2(ends[0], notifier[0]), 0);
  ::close(ends[0]);
  repo_.write("src/app.ts", "let a = 4;\n");
  EXPECT_TRUE(collect({"."}).contains("."));
  watcher_.reset();
  ::close(ends[1]);
}

TEST(FileWatcher, MissingRootIsAWatchError) {
  testing::TempRepo repo;
  Result<FileWatcher> made = FileWatcher::new_with_filter(repo.path("missing"), {}, true);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, ErrorKind::Index);
  EXPECT_TRUE(made.error().message.starts_with("Watch error: ")) << made.error();
}

}  // namespace
}  // namespace tw::index
