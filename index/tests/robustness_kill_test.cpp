// A cold index killed with SIGKILL at any moment leaves a database that the next run opens and
// completes, with the same rows as a run that was never interrupted. The killed run is this test
// binary started again (fork and exec: a forked copy of a process whose thread pool is running
// cannot use that pool), told by the environment to index and exit.
#include "tw/index/index_db.h"
#include "tw/index/indexer.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw::index {
namespace {

constexpr const char* kRepoVar = "TW_KILL_TEST_REPO";
constexpr const char* kDbVar = "TW_KILL_TEST_DB";
constexpr const char* kBuildVar = "TW_KILL_TEST_BUILD";

// Large enough for the write to take a while in an optimised build; smaller in the others.
#ifdef NDEBUG
constexpr int kFiles = 600;
#else
constexpr int kFiles = 60;
#endif
constexpr int kFunctionsPerFile = 12;

std::string generated_file(int file) {
  std::string text =
      fmt::format("import {{ f{}_0 }} from \"./m{}\";\n", (file + 1) % kFiles, (file + 1) % kFiles);
  text += fmt::format("export class Service{} extends Base{} {{\n", file, file % 7);
  for (int i = 0; i < kFunctionsPerFile; ++i) {
    text += fmt::format("  m{0}(x: number): number {{ return helper{0}(x) + f{1}_0(x); }}\n", i,
                        (file + 1) % kFiles);
  }
  text += "}\n";
  for (int i = 0; i < kFunctionsPerFile; ++i) {
    text +=
        fmt::format("export function f{0}_{1}(x: number): number {{ return x * {1}; }}\n", file, i);
  }
  return text;
}

void fill(const testing::TempRepo& repo) {
  for (int file = 0; file < kFiles; ++file) {
    repo.write(fmt::format("src/d{}/m{}.ts", file % 20, file), generated_file(file));
  }
}

struct Snapshot {
  std::vector<FileEntry> files;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Every stored row of the repository without its row ids, in a stable order.
Snapshot snapshot(Database& db, int64_t repo_id) {
  Snapshot s;
  s.files = store::files::get_all_files(db, repo_id).value();
  s.nodes = store::nodes::get_all_nodes(db, repo_id).value();
  s.edges = store::edges::get_all_edges(db, repo_id).value();
  for (FileEntry& f : s.files) f.id = 0;
  for (CodeNode& n : s.nodes) n.id = 0;
  std::sort(s.files.begin(), s.files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  std::sort(s.nodes.begin(), s.nodes.end(),
            [](const CodeNode& a, const CodeNode& b) { return a.fqn < b.fqn; });
  std::sort(s.edges.begin(), s.edges.end(), [](const CodeEdge& a, const CodeEdge& b) {
    return std::tie(a.source, a.target, a.file_path) < std::tie(b.source, b.target, b.file_path);
  });
  return s;
}

// Opens the database, indexes the repository and gives the stored rows; none on any failure.
std::optional<Snapshot> index_once(const std::filesystem::path& db_path,
                                   const std::filesystem::path& root) {
  Result<Database, DbError> db = Database::open(db_path);
  EXPECT_TRUE(db) << db.error();
  if (!db) return std::nullopt;
  Result<int64_t, DbError> repo_id = store::repos::upsert_repo(*db, "repo", root.string());
  EXPECT_TRUE(repo_id) << repo_id.error();
  if (!repo_id) return std::nullopt;
  Result<IndexStats> stats = Indexer().index_repo(*db, *repo_id, root);
  EXPECT_TRUE(stats) << stats.error();
  if (!stats) return std::nullopt;
  return snapshot(*db, *repo_id);
}

// As `index_once`, the way the commands run: a first index is built beside its final name.
std::optional<Snapshot> index_through_build(const std::filesystem::path& db_path,
                                            const std::filesystem::path& root) {
  Result<Database, DbError> db = open_index_db(db_path);
  EXPECT_TRUE(db) << db.error();
  if (!db) return std::nullopt;
  const IndexTarget target{root, db_path, "repo", root.string()};
  Result<int64_t, DbError> repo_id = store::repos::upsert_repo(*db, target.alias, target.root_path);
  EXPECT_TRUE(repo_id) << repo_id.error();
  if (!repo_id) return std::nullopt;
  Indexer indexer;
  Result<IndexStats> stats = index_and_publish(indexer, *db, *repo_id, target);
  EXPECT_TRUE(stats) << stats.error();
  if (!stats) return std::nullopt;
  return snapshot(*db, *repo_id);
}

// The child's side: index what the environment names, then leave without any cleanup.
TEST(KillChild, IndexesWhatTheEnvironmentNames) {
  const char* repo = std::getenv(kRepoVar);
  const char* db = std::getenv(kDbVar);
  if (repo == nullptr || db == nullptr) GTEST_SKIP() << "run only as the child of KillDuringIndex";
  const bool ok = std::getenv(kBuildVar) != nullptr ? index_through_build(db, repo).has_value()
                                                    : index_once(db, repo).has_value();
  std::_Exit(ok ? 0 : 1);
}

// Starts the child run (through a first build when `build`); gives its pid.
pid_t start_child(const std::filesystem::path& db_path, const std::filesystem::path& root,
                  bool build = false) {
  const std::string repo_env = std::string(kRepoVar) + "=" + root.string();
  const std::string db_env = std::string(kDbVar) + "=" + db_path.string();
  const std::string build_env = std::string(kBuildVar) + "=1";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(repo_env.c_str()));
  env.push_back(const_cast<char*>(db_env.c_str()));
  if (build) env.push_back(const_cast<char*>(build_env.c_str()));
  env.push_back(nullptr);
  char filter[] = "--gtest_filter=KillChild.IndexesWhatTheEnvironmentNames";
  char self[] = "/proc/self/exe";
  char* argv[] = {self, filter, nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    execve(self, argv, env.data());
    _exit(127);
  }
  return pid;
}

using Seconds = std::chrono::duration<double>;

// The length of an uninterrupted child run, which must succeed.
Seconds whole_run(const std::filesystem::path& db_path, const std::filesystem::path& root,
                  bool build) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = start_child(db_path, root, build);
  EXPECT_GT(pid, 0);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  const Seconds whole = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return whole;
}

// When the run is killed: after a fraction of an uninterrupted run's length, or as soon as the
// commit starts filling the write-ahead log (the schema alone leaves it far smaller).
struct KillPoint {
  const char* name;
  double fraction;
  bool on_commit;
};

void wait_for_commit(pid_t pid, const std::filesystem::path& db_path) {
  const std::filesystem::path wal = db_path.string() + "-wal";
  int status = 0;
  std::error_code ec;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const uintmax_t size = std::filesystem::file_size(wal, ec);
    if (!ec && size > (uintmax_t{1} << 20)) return;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// A generated repository and the rows of an uninterrupted run over it.
class KillDuringIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    fill(repo_);
    reference_ = index_once(reference_data_.path("index.db"), repo_.root());
    ASSERT_TRUE(reference_.has_value());
    ASSERT_EQ(reference_->files.size(), static_cast<size_t>(kFiles));
  }

  testing::TempRepo repo_;
  testing::TempRepo reference_data_;
  std::optional<Snapshot> reference_;
};

TEST_F(KillDuringIndex, NextRunCompletesWithTheRowsOfAnUninterruptedOne) {
  // An uninterrupted child first, for the length of a whole run. Wherever a kill lands (before
  // the first write, while the rows are prepared, inside the commit, after it), the next run
  // must end with the reference rows.
  testing::TempRepo whole_data;
  const Seconds whole = whole_run(whole_data.path("index.db"), repo_.root(), false);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(index_once(whole_data.path("index.db"), repo_.root()) == reference_);

  const KillPoint points[] = {{"start", 0.0, false},
                              {"early", 0.3, false},
                              {"middle", 0.6, false},
                              {"commit", 0.0, true},
                              {"late", 0.95, false}};
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.name);
    testing::TempRepo data;
    const pid_t pid = start_child(data.path("index.db"), repo_.root());
    ASSERT_GT(pid, 0);
    if (point.on_commit) {
      wait_for_commit(pid, data.path("index.db"));
    } else {
      std::this_thread::sleep_for(whole * point.fraction);
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::optional<Snapshot> resumed = index_once(data.path("index.db"), repo_.root());
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->files.size(), reference_->files.size());
    EXPECT_EQ(resumed->nodes.size(), reference_->nodes.size());
    EXPECT_EQ(resumed->edges.size(), reference_->edges.size());
    EXPECT_TRUE(*resumed == *reference_);
  }
}

// Killed while it builds the first index beside its final name, a run leaves either no index or
// a complete one, never a build taken for an index; the next run removes the build's remains and
// ends with the rows of an uninterrupted run.
TEST_F(KillDuringIndex, FirstBuildLeavesNoIndexOrAWholeOneAndTheNextRunCompletes) {
  testing::TempRepo whole_data;
  const Seconds whole = whole_run(whole_data.path("index.db"), repo_.root(), true);
  ASSERT_FALSE(HasFailure());

  for (const double fraction : {0.0, 0.3, 0.6, 0.8, 0.95}) {
    SCOPED_TRACE(fraction);
    testing::TempRepo data;
    const std::filesystem::path db_path = data.path("index.db");
    const pid_t pid = start_child(db_path, repo_.root(), true);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(whole * fraction);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (std::filesystem::exists(db_path)) {
      // Put in place before the kill: whole, with every row.
      Database db = Database::open(db_path).value();
      const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo_.root().string()).value();
      EXPECT_TRUE(snapshot(db, repo_id) == *reference_);
    }
    const std::optional<Snapshot> resumed = index_through_build(db_path, repo_.root());
    ASSERT_TRUE(resumed.has_value());
    EXPECT_TRUE(*resumed == *reference_);
    for (const auto& entry : std::filesystem::directory_iterator(data.root())) {
      EXPECT_EQ(entry.path().filename().string().find(".build-"), std::string::npos)
          << entry.path();
    }
  }
}

}  // namespace
}  // namespace tw::index
