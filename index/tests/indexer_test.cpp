#include "tw/index/indexer.h"

#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/index/hasher.h"
#include "tw/index/repo_root.h"
#include "tw/parser/parser.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/store/test_access.h"
#include "tw/testing/moving_tree.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tw::index {
namespace {

constexpr std::string_view kHelpers =
    "export function helper(x: number): number { return x + 1; }\n"
    "export function twice(x: number): number { return helper(helper(x)); }\n";
constexpr std::string_view kMain =
    "import { helper } from \"./helpers\";\n"
    "export function main(): number { return helper(2); }\n";
constexpr std::string_view kShapes =
    "export class Shape { area(): number { return 0; } }\n"
    "export class Square extends Shape { area(): number { return side(); } }\n"
    "function side(): number { return 4; }\n";

// The whole stored content of one repository, in a stable order and without row ids.
struct Snapshot {
  std::vector<FileEntry> files;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(Database& db, int64_t repo_id, bool keep_ids) {
  Snapshot s;
  s.files = store::files::get_all_files(db, repo_id).value();
  s.nodes = store::nodes::get_all_nodes(db, repo_id).value();
  s.edges = store::edges::get_all_edges(db, repo_id).value();
  for (FileEntry& f : s.files) {
    if (!keep_ids) f.id = 0;
  }
  for (CodeNode& n : s.nodes) {
    if (!keep_ids) n.id = 0;
  }
  std::sort(s.files.begin(), s.files.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
  std::sort(s.nodes.begin(), s.nodes.end(),
            [](const CodeNode& a, const CodeNode& b) { return a.fqn < b.fqn; });
  std::sort(s.edges.begin(), s.edges.end(), [](const CodeEdge& a, const CodeEdge& b) {
    return std::tie(a.source, a.target, a.file_path) < std::tie(b.source, b.target, b.file_path);
  });
  return s;
}

// Readable rows, so that a difference shows what differs.
std::vector<std::string> describe(const Snapshot& s) {
  std::vector<std::string> rows;
  for (const FileEntry& f : s.files) {
    rows.push_back(fmt::format("file {} {} {} {} {}", f.path, to_string(f.language), f.blake3_hash,
                               f.byte_size, f.line_count));
  }
  for (const CodeNode& n : s.nodes) {
    rows.push_back(fmt::format("node {} {} {} {}-{} {} parent={} layer={}", n.fqn, n.name,
                               n.file_path, n.span.start_byte, n.span.end_byte, n.signature,
                               n.parent_fqn.value_or("-"), n.layer.value_or("-")));
  }
  for (const CodeEdge& e : s.edges) {
    rows.push_back(
        fmt::format("edge {} -> {} {} {}", e.source, e.target, to_string(e.kind), e.file_path));
  }
  return rows;
}

std::vector<std::string> paths_of(const Snapshot& s) {
  std::vector<std::string> paths;
  for (const FileEntry& f : s.files) paths.push_back(f.path);
  return paths;
}

bool has_line(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class IndexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<Database, DbError> opened = Database::open(data_.path("index.db"));
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(opened).value());
    repo_id_ = store::repos::upsert_repo(*db_, "repo", repo_.root().string()).value();
  }

  Result<IndexStats> run(Database& db, int64_t repo_id, Indexer indexer = Indexer()) {
    return indexer.index_repo(db, repo_id, repo_.root());
  }
  Result<IndexStats> run() { return run(*db_, repo_id_); }
  void expect_incremental_runs_as_full(bool vouched);

  IndexStats run_ok() {
    Result<IndexStats> stats = run();
    EXPECT_TRUE(stats) << stats.error();
    return stats ? *stats : IndexStats{};
  }

  testing::TempRepo repo_{{"src/helpers.ts", kHelpers},
                          {"src/main.ts", kMain},
                          {"lib/shapes.ts", kShapes},
                          {"README.md", "not source\n"}};
  testing::TempRepo data_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
};

TEST_F(IndexerTest, FirstRunWritesThenSecondRunIsUnchanged) {
  const IndexStats first = run_ok();
  EXPECT_EQ(first.files_indexed, 3u);
  EXPECT_EQ(first.files_unchanged, 0u);
  EXPECT_GT(first.nodes, 0u);
  EXPECT_GT(first.edges, 0u);
  const Snapshot written = snapshot(*db_, repo_id_, true);
  EXPECT_EQ(paths_of(written),
            (std::vector<std::string>{"lib/shapes.ts", "src/helpers.ts", "src/main.ts"}));
  EXPECT_EQ(written.nodes.size(), first.nodes);

  log::ScopedCapture capture;
  const IndexStats second = run_ok();
  EXPECT_EQ(second.files_indexed, 0u);
  EXPECT_EQ(second.files_unchanged, 3u);
  EXPECT_EQ(second.nodes, 0u);
  EXPECT_TRUE(has_line(capture.lines(), "All 3 files unchanged, skipping reindex"));
  EXPECT_EQ(snapshot(*db_, repo_id_, true), written);
}

// An index whose names an older parser wrote is parsed again in full by its next run, and then
// holds the rows of a run from scratch.
TEST_F(IndexerTest, IndexOfAnOlderParserIsParsedAgain) {
  run_ok();
  const Snapshot written = snapshot(*db_, repo_id_, false);
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, "UPDATE nodes SET fqn = 'old::' || fqn"));
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, "PRAGMA user_version = 0"));
  db_.reset();
  Result<Database, DbError> opened = Database::open(data_.path("index.db"));
  ASSERT_TRUE(opened) << opened.error();
  db_.emplace(std::move(opened).value());
  const IndexStats again = run_ok();
  EXPECT_EQ(again.files_indexed, 3u);
  EXPECT_EQ(describe(snapshot(*db_, repo_id_, false)), describe(written));
  // Once is enough: the next open finds the index current.
  db_.reset();
  db_.emplace(Database::open(data_.path("index.db")).value());
  EXPECT_EQ(run_ok().files_indexed, 0u);
}

// The run plan is a DEBUG line: written when the threshold lets it through, not at INFO.
TEST_F(IndexerTest, RunPlanIsLoggedAtDebug) {
  {
    log::ScopedCapture capture(log::Level::Debug);
    run_ok();
    EXPECT_TRUE(has_line(capture.lines(),
                         "DEBUG tarn_wick_index::indexer: Run plan: cold, 3 changed, 0 unchanged"))
        << ::testing::PrintToString(capture.lines());
  }
  repo_.write("src/main.ts", std::string(kMain) + "\n// edited\n");
  log::ScopedCapture capture;
  run_ok();
  EXPECT_TRUE(has_line(capture.lines(), "Phase 3 (filter unchanged)"));
  EXPECT_FALSE(has_line(capture.lines(), "Run plan:"));
}

TEST_F(IndexerTest, EditedFileIsTheOnlyOneParsed) {
  run_ok();
  repo_.write("src/main.ts",
              std::string(kMain) + "export function extra(): number { return 1; }\n");
  const IndexStats stats = run_ok();
  EXPECT_EQ(stats.files_indexed, 1u);
  EXPECT_EQ(stats.files_unchanged, 2u);
  const std::vector<CodeNode> nodes =
      store::nodes::get_nodes_by_file_path(*db_, repo_id_, "src/main.ts").value();
  EXPECT_TRUE(
      std::any_of(nodes.begin(), nodes.end(), [](const CodeNode& n) { return n.name == "extra"; }));
}

TEST_F(IndexerTest, ChangedFileLargerThanOneReadPieceIsStoredWhole) {
  run_ok();
  // Hashed first without being held, then read again for its parse.
  std::string content(kMain);
  for (int i = 0; i < 2000; ++i) content += "// " + std::string(97, 'x') + "\n";
  content += "export function lastOne(): number { return 1; }\n";
  repo_.write("src/main.ts", content);
  EXPECT_EQ(run_ok().files_indexed, 1u);
  const std::vector<CodeNode> nodes =
      store::nodes::get_nodes_by_file_path(*db_, repo_id_, "src/main.ts").value();
  EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                          [](const CodeNode& n) { return n.name == "lastOne"; }));
  const std::vector<FileEntry> files = store::files::get_all_files(*db_, repo_id_).value();
  for (const FileEntry& file : files) {
    if (file.path != "src/main.ts") continue;
    EXPECT_EQ(file.blake3_hash, hasher::hash_bytes(content));
    EXPECT_EQ(file.byte_size, content.size());
  }
  // Not valid UTF-8 past the first piece: left out as before.
  repo_.write("src/main.ts", content + "\xff");
  log::ScopedCapture capture;
  run_ok();
  EXPECT_TRUE(has_line(capture.lines(), "stream did not contain valid UTF-8"));
}

TEST(Regression, DeletedFileKeepsRows) {
  testing::TempRepo repo({{"a.ts", kHelpers}, {"b.ts", kShapes}});
  testing::TempRepo data;
  Database db = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
  ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
  repo.remove("b.ts");
  Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_unchanged, 1u);
  EXPECT_EQ(stats->files_indexed, 0u);
  EXPECT_EQ(paths_of(snapshot(db, repo_id, false)), (std::vector<std::string>{"a.ts"}));
  EXPECT_TRUE(store::nodes::get_nodes_by_file_path(db, repo_id, "b.ts").value().empty());
}

TEST_F(IndexerTest, MovedFileReplacesItsRows) {
  run_ok();
  std::filesystem::rename(repo_.path("lib/shapes.ts"), repo_.path("lib/figures.ts"));
  const IndexStats stats = run_ok();
  EXPECT_EQ(stats.files_indexed, 1u);
  EXPECT_EQ(paths_of(snapshot(*db_, repo_id_, false)),
            (std::vector<std::string>{"lib/figures.ts", "src/helpers.ts", "src/main.ts"}));
}

TEST_F(IndexerTest, EmptyTreeRemovesEveryStoredFile) {
  run_ok();
  repo_.remove("src");
  repo_.remove("lib");
  const IndexStats stats = run_ok();
  EXPECT_EQ(stats.files_indexed + stats.files_unchanged, 0u);
  EXPECT_TRUE(snapshot(*db_, repo_id_, false).files.empty());
  EXPECT_TRUE(snapshot(*db_, repo_id_, false).nodes.empty());
}

TEST_F(IndexerTest, UnreadableRootFailsAndTouchesNothing) {
  run_ok();
  const Snapshot before = snapshot(*db_, repo_id_, true);
  Indexer indexer;
  Result<IndexStats> stats = indexer.index_repo(*db_, repo_id_, repo_.path("no/such/dir"));
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().kind, ErrorKind::Index);
  EXPECT_TRUE(stats.error().message.starts_with("Cannot read repository root ")) << stats.error();
  EXPECT_EQ(snapshot(*db_, repo_id_, true), before);
}

TEST_F(IndexerTest, StorageFailureRollsBackEverything) {
  run_ok();
  const Snapshot before = snapshot(*db_, repo_id_, true);
  repo_.write("src/helpers.ts", std::string(kHelpers) + "export function more() { return 2; }\n");
  repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
  repo_.write("src/zz_new.ts", "export function late() { return helper(1); }\n");
  repo_.remove("lib/shapes.ts");
  // Fails the edge writes of the last changed file in walk order, after the others were written.
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      *db_,
      "CREATE TEMP TRIGGER forced_failure BEFORE INSERT ON edges "
      "WHEN NEW.file_path = 'src/zz_new.ts' BEGIN SELECT RAISE(ABORT, 'forced failure'); END;"));
  Result<IndexStats> stats = run();
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().kind, ErrorKind::Database);
  EXPECT_NE(stats.error().message.find("forced failure"), std::string::npos) << stats.error();
  EXPECT_EQ(stats.error().db.fault, DbFault::Other);
  EXPECT_NE(stats.error().db.code, 0);
  EXPECT_EQ(snapshot(*db_, repo_id_, true), before);

  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, "DROP TRIGGER forced_failure;"));
  EXPECT_EQ(run_ok().files_indexed, 3u);
}

// Another connection in the middle of a write that ends within the busy timeout: the run waits
// for it (rather than failing at once on the read snapshot it began with) and then writes.
TEST_F(IndexerTest, BusyDatabaseMakesTheRunWaitForTheLock) {
  run_ok();
  repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
  Database other = Database::open(data_.path("index.db")).value();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "BEGIN IMMEDIATE;"));
  std::atomic<bool> released{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    released = true;
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "ROLLBACK;"));
  });
  Result<IndexStats> stats = run();
  const bool waited = released;
  holder.join();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_TRUE(waited);
  EXPECT_EQ(stats->files_indexed, 1u);
}

// Another connection commits a stale edge path after the run checked the stored paths, before
// its transaction began: the run checks them again inside the transaction and removes the edge.
TEST_F(IndexerTest, PathCheckIsMadeAgainAfterAnotherConnectionCommitted) {
  run_ok();
  repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
  Database other = Database::open(data_.path("index.db")).value();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "BEGIN IMMEDIATE;"));
  CodeEdge stale;
  stale.source = FQN("extra::source");
  stale.target = FQN("extra::target");
  stale.kind = EdgeKind::Calls;
  stale.file_path = "lib/gone.ts";
  ASSERT_TRUE(store::edges::insert_edges(other, repo_id_, std::vector<CodeEdge>{stale}));
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "COMMIT;"));
  });
  Result<IndexStats> stats = run();
  holder.join();
  ASSERT_TRUE(stats) << stats.error();
  const std::vector<CodeEdge> edges = store::edges::get_all_edges(*db_, repo_id_).value();
  for (const CodeEdge& edge : edges) EXPECT_NE(edge.file_path, "lib/gone.ts") << edge.source;
}

// Another connection writing for longer than a short busy wait (another run's whole write phase):
// each write of a run says once that it waits for the other writer and goes on when that one is
// done, however long it took, instead of failing as locked.
TEST_F(IndexerTest, WritesWaitForAnotherWriterUntilItIsDone) {
  run_ok();
  struct Case {
    std::string_view name;
    std::function<bool()> write;
  };
  const std::vector<Case> cases = {
      {"index run",
       [&] {
         repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
         Result<IndexStats> stats = run();
         return stats && stats->files_indexed == 1;
       }},
      {"repository registration",
       [&] { return store::repos::upsert_repo(*db_, "other", "/other").has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database other = Database::open(data_.path("index.db")).value();
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "BEGIN IMMEDIATE;"));
    log::ScopedCapture capture;
    std::future<bool> writing = std::async(std::launch::async, c.write);
    const auto says_it_waits = [&] {
      const std::vector<std::string> lines = capture.lines();
      return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Waiting for another writer of ") != std::string::npos;
      });
    };
    bool waiting = false;
    while (!waiting &&
           writing.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      waiting = says_it_waits();
    }
    // Released only once the write is seen waiting (or has given up).
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "ROLLBACK;"));
    EXPECT_TRUE(waiting) << "the write ended while the other writer still held the lock";
    EXPECT_TRUE(writing.get());
  }
}

// A lock held past the writer wait: the run waits the wait out, then fails as busy (not as
// damaged) and leaves the rows as they were. The wait is shortened for the test.
TEST_F(IndexerTest, LockHeldPastTheWriterWaitFailsTheRunAsBusy) {
  run_ok();
  const Snapshot before = snapshot(*db_, repo_id_, true);
  repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
  db_->set_writer_wait(std::chrono::milliseconds(300));
  Database other = Database::open(data_.path("index.db")).value();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "BEGIN IMMEDIATE;"));
  const auto start = std::chrono::steady_clock::now();
  Result<IndexStats> stats = run();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(other, "ROLLBACK;"));
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().kind, ErrorKind::Database);
  EXPECT_EQ(stats.error().db.fault, DbFault::Busy) << stats.error();
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_EQ(snapshot(*db_, repo_id_, true), before);
}

TEST_F(IndexerTest, FailedRemovalOfVanishedFilesFailsTheRun) {
  run_ok();
  const Snapshot before = snapshot(*db_, repo_id_, true);
  repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
  repo_.remove("lib/shapes.ts");
  ASSERT_TRUE(
      DatabaseTestAccess::execute_batch(*db_,
                                        "CREATE TEMP TRIGGER forced_failure BEFORE DELETE ON files "
                                        "BEGIN SELECT RAISE(ABORT, 'removal failed'); END;"));
  Result<IndexStats> stats = run();
  ASSERT_FALSE(stats);
  EXPECT_NE(stats.error().message.find("removal failed"), std::string::npos) << stats.error();
  EXPECT_EQ(snapshot(*db_, repo_id_, true), before);
}

// The rows that belong to the given files (nodes by their file, edges by their path).
Snapshot rows_of(const Snapshot& s, const std::set<std::string>& paths) {
  Snapshot part;
  for (const FileEntry& f : s.files) {
    if (paths.count(f.path) != 0) part.files.push_back(f);
  }
  for (const CodeNode& n : s.nodes) {
    if (paths.count(n.file_path) != 0) part.nodes.push_back(n);
  }
  for (const CodeEdge& e : s.edges) {
    if (paths.count(e.file_path) != 0) part.edges.push_back(e);
  }
  return part;
}

// Paths whose stored hash differs between two snapshots (new files included), and the others.
std::pair<std::set<std::string>, std::set<std::string>> split_changed(const Snapshot& before,
                                                                      const Snapshot& after) {
  std::set<std::string> changed;
  std::set<std::string> unchanged;
  for (const FileEntry& f : after.files) {
    const bool same = std::any_of(before.files.begin(), before.files.end(), [&](const auto& b) {
      return b.path == f.path && b.blake3_hash == f.blake3_hash;
    });
    (same ? unchanged : changed).insert(f.path);
  }
  return {changed, unchanged};
}

// A damaged database is repaired by the run: a full-text index out of step with the nodes is
// built again; damage beyond it empties the database, which the run then fills from scratch. Either
// way the rows equal those of a full run into a fresh database and the repository keeps its id.
TEST_F(IndexerTest, DamagedDatabaseIsRepairedAndTheRunGoesOn) {
  struct Case {
    std::string_view name;
    std::function<void()> damage;
    bool recreated;
  };
  const auto fts_out_of_step = [this] {
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(
        *db_, "UPDATE nodes_fts_data SET block = x'0102030405060708090a' WHERE id = 10;"));
  };
  // Garbage over the page of the files table, written under the open connection (an open would
  // find it and move the file aside), which then reads its pages from the file again.
  const auto files_page_garbled = [this] {
    const int64_t page = [&] {
      Statement root = DatabaseTestAccess::prepare(
                           *db_, "SELECT rootpage FROM sqlite_master WHERE name = 'files'")
                           .value();
      EXPECT_TRUE(root.step().value());
      return root.column_int64(0).value();
    }();
    ASSERT_TRUE(db_->checkpoint());
    std::fstream file(data_.path("index.db"), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((page - 1) * 4096);
    const std::string garbage(4096, '\xff');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    file.close();
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, "PRAGMA shrink_memory;"));
  };
  const Case cases[] = {{"full-text index out of step", fts_out_of_step, false},
                        {"files table garbled", files_page_garbled, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    run_ok();
    c.damage();
    repo_.write("src/main.ts", std::string(kMain) + "// edited\n");
    repo_.remove("lib/shapes.ts");
    log::ScopedCapture capture;
    run_ok();
    EXPECT_TRUE(has_line(capture.lines(), "rebuilding the full-text index"));
    EXPECT_EQ(has_line(capture.lines(), "Index database is damaged, recreating"), c.recreated);
    EXPECT_TRUE(DatabaseTestAccess::execute_batch(
        *db_, "INSERT INTO nodes_fts(nodes_fts) VALUES('integrity-check');"));
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id =
        store::repos::upsert_repo(fresh, "repo", repo_.root().string()).value();
    ASSERT_TRUE(run(fresh, fresh_id));
    EXPECT_EQ(describe(snapshot(*db_, repo_id_, false)),
              describe(snapshot(fresh, fresh_id, false)));
    EXPECT_FALSE(store::search::fts_search(*db_, "helper", repo_id_, 5).value().empty());
    repo_.write("lib/shapes.ts", kShapes);
    repo_.write("src/main.ts", kMain);
  }
}

// An incremental run writes the changed files' rows as a full run does and leaves every row of
// the unchanged files as it was (ids included), but for those whose calls could resolve otherwise
// now (a called name defined anew, or its definition gone): those are written as a full run
// writes them too.
TEST_F(IndexerTest, IncrementalRunsWriteOnlyChangedFilesAsAFullRunDoes) {
  // Twice: with the run checking the stored edge paths, and with the caller vouching for them
  // (every run here leaves them current).
  for (const bool vouched : {false, true}) {
    SCOPED_TRACE(vouched ? "edge paths vouched for" : "edge paths checked");
    ASSERT_TRUE(store::files::delete_removed_files(*db_, repo_id_, std::vector<std::string>{}));
    for (const char* path : {"src/late.ts", "src/a_first.ts", "src/more.ts", "a/early.ts"}) {
      repo_.remove(path);
    }
    repo_.write("src/helpers.ts", kHelpers);
    repo_.write("src/main.ts", kMain);
    repo_.write("lib/shapes.ts", kShapes);
    expect_incremental_runs_as_full(vouched);
  }
}

void IndexerTest::expect_incremental_runs_as_full(bool vouched) {
  IndexOptions options;
  options.edge_paths_known_current = vouched;
  const auto incremental_run = [&] {
    Result<IndexStats> stats = run(*db_, repo_id_, Indexer(options));
    EXPECT_TRUE(stats) << stats.error();
    return stats ? *stats : IndexStats{};
  };
  incremental_run();
  // Each edit, with the unchanged files whose calls could resolve otherwise after it: those the
  // run parses again.
  struct Edit {
    std::function<void()> apply;
    std::vector<std::string> resolved_again;
  };
  const std::vector<Edit> edits = {
      {[&] { repo_.write("src/late.ts", "export function late(): number { return twice(3); }\n"); },
       {}},
      {[&] {
         repo_.write("src/main.ts",
                     "import { helper } from \"./helpers\";\n"
                     "export function main(): number { return helper(2) + late(); }\n");
       },
       {}},
      {[&] {
         repo_.write("lib/shapes.ts", std::string(kShapes) + "function unused() { side(); }\n");
       },
       {}},
      // The call of a vanished definition.
      {[&] { repo_.remove("src/late.ts"); }, {"src/main.ts"}},
      {[&] {
         repo_.write("src/a_first.ts", "export function first(): number { return side(); }\n");
       },
       {}},
      // A second definition of a called name, earlier in walk order.
      {[&] { repo_.write("a/early.ts", "export function side(): number { return 5; }\n"); },
       {"lib/shapes.ts", "src/a_first.ts"}},
      // A called function renamed, then moved to another file.
      {[&] {
         repo_.write("src/helpers.ts",
                     "export function helper2(x: number): number { return x + 1; }\n"
                     "export function twice(x: number): number { return helper2(helper2(x)); }\n");
       },
       {"src/main.ts"}},
      {[&] {
         repo_.write("src/helpers.ts",
                     "export function helper2(x: number): number { return x + 1; }\n");
         repo_.write("src/more.ts",
                     "export function twice(x: number): number { return helper2(helper2(x)); }\n");
       },
       {}},
      {[&] { repo_.remove("a/early.ts"); }, {"lib/shapes.ts", "src/a_first.ts"}},
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    const Snapshot before = snapshot(*db_, repo_id_, true);
    edits[i].apply();
    const IndexStats stats = incremental_run();
    EXPECT_EQ(stats.files_resolved_again, edits[i].resolved_again);
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id =
        store::repos::upsert_repo(fresh, "repo", repo_.root().string()).value();
    Result<IndexStats> fresh_run = run(fresh, fresh_id);
    ASSERT_TRUE(fresh_run) << fresh_run.error();
    const Snapshot after = snapshot(*db_, repo_id_, true);
    EXPECT_EQ(paths_of(after), paths_of(snapshot(fresh, fresh_id, false)));
    auto [changed, unchanged] = split_changed(before, after);
    for (const std::string& path : stats.files_resolved_again) {
      unchanged.erase(path);
      changed.insert(path);
    }
    EXPECT_EQ(describe(rows_of(after, unchanged)), describe(rows_of(before, unchanged)));
    EXPECT_TRUE(rows_of(after, unchanged) == rows_of(before, unchanged));
    const Snapshot incremental = rows_of(snapshot(*db_, repo_id_, false), changed);
    const Snapshot full = rows_of(snapshot(fresh, fresh_id, false), changed);
    EXPECT_EQ(describe(incremental), describe(full));
    EXPECT_TRUE(incremental == full);
  }
}

// Two unchanged files define one qualified name: an edit elsewhere leaves the symbol where a full
// run puts it (the later file in walk order) and rewrites neither file.
TEST(Regression, EditElsewhereKeepsASharedQualifiedNameInPlace) {
  testing::TempRepo repo({{"x/m.ts", "export function f(): number { return g(); }\n"},
                          {"y/m.ts", "export function f(): number { return 1; }\n"},
                          {"z.ts", "export function g(): number { return 1; }\n"}});
  testing::TempRepo data;
  Database db = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
  ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
  const auto owner = [&] {
    const std::vector<CodeNode> nodes = store::nodes::get_all_nodes(db, repo_id).value();
    const auto it = std::find_if(nodes.begin(), nodes.end(),
                                 [](const CodeNode& n) { return n.fqn.text == "m::f"; });
    return it == nodes.end() ? std::string("none") : it->file_path;
  };
  ASSERT_EQ(owner(), "y/m.ts");
  const std::set<std::string> unchanged = {"x/m.ts", "y/m.ts"};
  const Snapshot before = rows_of(snapshot(db, repo_id, true), unchanged);

  repo.write("z.ts", "export function g(): number { return 2; }\nexport function h() {}\n");
  Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_indexed, 1u);
  EXPECT_EQ(owner(), "y/m.ts");
  EXPECT_EQ(describe(rows_of(snapshot(db, repo_id, true), unchanged)), describe(before));
  EXPECT_TRUE(rows_of(snapshot(db, repo_id, true), unchanged) == before);
}

// An edit of a file that defines a qualified name which a later file defines too (the store holds
// it under the later file): the later file keeps it, as in a run from scratch, and a call of the
// shared name resolves as before, so its caller is parsed again only when the edit defines a name
// it calls.
TEST(Regression, EditOfAFileSharingAQualifiedNameLeavesItToTheLaterFile) {
  struct Case {
    std::string name;
    std::string appended;
    std::vector<std::string> resolved_again;
  };
  const std::vector<Case> cases = {
      {"a new name nothing calls", "export function h(): number { return 3; }\n", {}},
      {"a name the caller calls, defined nowhere before",
       "export function k(): number { return 3; }\n",
       {"z.ts"}},
  };
  constexpr std::string_view kEarly = "export function f(): number { return 1; }\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo repo({{"x/m.ts", std::string(kEarly)},
                            {"y/m.ts", "export function f(): number { return 2; }\n"},
                            {"z.ts", "export function g(): number { return f() + k(); }\n"}});
    testing::TempRepo data;
    Database db = Database::open(data.path("index.db")).value();
    const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
    ASSERT_EQ(store::nodes::get_node_by_fqn(db, repo_id, "m::f").value().value().file_path,
              "y/m.ts");

    repo.write("x/m.ts", std::string(kEarly) + c.appended);
    Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->files_resolved_again, c.resolved_again);
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id = store::repos::upsert_repo(fresh, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(fresh, fresh_id, repo.root()));
    EXPECT_EQ(describe(snapshot(db, repo_id, false)), describe(snapshot(fresh, fresh_id, false)));
  }
}

// Overloads share one qualified name and one stored row, that of the last overload, whatever
// their return types: an edit that changes no name or return type parses the edited file alone,
// and one that changes the stored return type parses its callers again.
TEST(Regression, EditOfAFileWithOverloadsParsesThatFileAlone) {
  const auto box = [](std::string_view last_returns) {
    return fmt::format(
        "package util;\n"
        "public class Box<E> {{\n"
        "  public E remove(int index) {{ return null; }}\n"
        "  public {} remove(Object o) {{ return false; }}\n"
        "  public int size() {{ return 0; }}\n"
        "}}\n",
        last_returns);
  };
  struct Case {
    std::string name;
    std::string box;
    std::vector<std::string> resolved_again;
  };
  const std::vector<Case> cases = {
      {"a comment appended", box("boolean") + "// checked\n", {}},
      {"the last overload's return type changed", box("Boolean"), {"util/User.java"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo repo({{"util/Box.java", box("boolean")},
                            {"util/User.java",
                             "package util;\npublic class User {\n"
                             "  boolean use(Box<String> box) { return box.remove(\"a\"); }\n"
                             "}\n"}});
    testing::TempRepo data;
    Database db = Database::open(data.path("index.db")).value();
    const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));

    repo.write("util/Box.java", c.box);
    Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->files_resolved_again, c.resolved_again);
    EXPECT_EQ(stats->files_indexed, 1 + c.resolved_again.size());
  }
}

// Moves, renames, edits and deletes, each followed by an incremental run: after each step the
// index holds the nodes and edges that an index of the tree made from scratch holds (a moved or
// renamed file keeps its edges, a folder renamed keeps every edge of its files).
TEST(Regression, MovesAndRenamesKeepTheRowsOfARunFromScratch) {
  testing::TempRepo repo;
  testing::moving_tree::write_tree(repo.root());
  testing::TempRepo data;
  Database db = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
  ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
  for (const testing::moving_tree::Step& step : testing::moving_tree::script()) {
    SCOPED_TRACE(step.name);
    step.apply(repo.root());
    Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
    ASSERT_TRUE(stats) << stats.error();
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id = store::repos::upsert_repo(fresh, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(fresh, fresh_id, repo.root()));
    const std::vector<CodeEdge> edges = store::edges::get_all_edges(db, repo_id).value();
    EXPECT_TRUE(testing::moving_tree::holds(edges, step.kept));
    EXPECT_EQ(
        testing::moving_tree::rows_text(store::nodes::get_all_nodes(db, repo_id).value(), edges),
        testing::moving_tree::rows_text(store::nodes::get_all_nodes(fresh, fresh_id).value(),
                                        store::edges::get_all_edges(fresh, fresh_id).value()));
    EXPECT_EQ(paths_of(snapshot(db, repo_id, false)), paths_of(snapshot(fresh, fresh_id, false)));
  }
}

// Several files define the name `warn`, and a call of it from a file of another stem resolves
// to the first definition in walk order. Whatever an incremental run parses (two files edited at
// once, a definer edited so that the caller is parsed again, a file removed beside an edit, edits
// piled up behind a run that was rolled back), it resolves the call as a clean index does: the
// stored definitions of the files it leaves as they are keep their place among the parsed ones.
TEST(Regression, IncrementalRunResolvesACallOfASharedNameAsACleanIndex) {
  constexpr std::string_view kCaller = "export function report() { return warn(); }\n";
  constexpr std::string_view kCompiler = "export class CCompiler { warn() { return 1; } }\n";
  struct Step {
    std::function<void(const testing::TempRepo&)> apply;
    /// The run after the step fails before its commit, leaving the stored rows as they were.
    bool interrupted = false;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const auto edit_caller = [&](const testing::TempRepo& repo) {
    repo.write("a/caller.ts", std::string(kCaller) + "export function more() { return 2; }\n");
  };
  const auto edit_compiler = [&](const testing::TempRepo& repo) {
    repo.write("b/ccompiler.ts", std::string(kCompiler) + "export function extra() {}\n");
  };
  const std::vector<Case> cases = {
      {"caller and an earlier definer edited together", {{[&](const testing::TempRepo& repo) {
         edit_caller(repo);
         edit_compiler(repo);
       }}}},
      {"a definer edited so that the caller is parsed again", {{[&](const testing::TempRepo& repo) {
         repo.write("b/ccompiler.ts",
                    std::string(kCompiler) + "export class Other { warn() { return 4; } }\n");
       }}}},
      {"a first definer added, then removed while the next one is edited",
       {{[&](const testing::TempRepo& repo) {
          repo.write("a/aaa.ts", "export function warn() { return 0; }\n");
        }},
        {[&](const testing::TempRepo& repo) {
          repo.remove("a/aaa.ts");
          edit_compiler(repo);
        }}}},
      {"a rolled-back run, then an edit of the caller",
       {{edit_compiler, /*interrupted=*/true}, {edit_caller}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRepo repo({{"a/caller.ts", kCaller},
                            {"b/ccompiler.ts", kCompiler},
                            {"b/cmd.ts", "export class Command { warn() { return 2; } }\n"}});
    testing::TempRepo data;
    Database db = Database::open(data.path("index.db")).value();
    const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
    for (const Step& step : c.steps) {
      step.apply(repo);
      if (step.interrupted) {
        ASSERT_TRUE(DatabaseTestAccess::execute_batch(
            db,
            "CREATE TEMP TRIGGER interrupted BEFORE INSERT ON nodes "
            "BEGIN SELECT RAISE(ABORT, 'interrupted'); END;"));
        ASSERT_FALSE(Indexer().index_repo(db, repo_id, repo.root()));
        ASSERT_TRUE(DatabaseTestAccess::execute_batch(db, "DROP TRIGGER interrupted;"));
        continue;
      }
      Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
      ASSERT_TRUE(stats) << stats.error();
    }
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id = store::repos::upsert_repo(fresh, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(fresh, fresh_id, repo.root()));
    const std::vector<std::string> clean = describe(snapshot(fresh, fresh_id, false));
    EXPECT_EQ(describe(snapshot(db, repo_id, false)), clean);
    EXPECT_TRUE(snapshot(db, repo_id, false) == snapshot(fresh, fresh_id, false));
    EXPECT_TRUE(has_line(clean, "edge caller::report -> ") &&
                !has_line(clean, "edge caller::report -> cmd::Command::warn"))
        << ::testing::PrintToString(clean);
  }
}

// Calls whose targets depend on other files' names (a receiver of unknown type that a later file
// defines a symbol for, a chained call through a declared return type, a method of an impl
// block) are stored by an incremental run as a clean index stores them.
TEST(Regression, IncrementalRunStoresReceiverAndChainedCallsAsACleanIndex) {
  testing::TempRepo repo(
      {{"src/lex.rs",
        "pub struct Tokens {}\nimpl Tokens {\n    pub fn advance(&mut self) -> u32 { 1 }\n}\n"
        "pub struct Parser { t: Tokens }\nimpl Parser {\n"
        "    pub fn new() -> Parser { Parser { t: Tokens {} } }\n"
        "    pub fn tokens(&mut self) -> &mut Tokens { &mut self.t }\n}\n"},
       {"src/main.rs",
        "fn run(worker: W) {\n    let mut p = Parser::new();\n    p.tokens().advance();\n"
        "    worker.join();\n}\n"},
       {"app/pool.py", "def stop(worker):\n    worker.join()\n"}});
  testing::TempRepo data;
  Database db = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
  ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
  const std::vector<std::function<void()>> edits = {
      // A symbol named like the receiver: its calls now name that symbol's member.
      [&] { repo.write("app/names.py", "def worker():\n    pass\n"); },
      // The called method's declared return type changes in its own file only.
      [&] {
        repo.write("src/lex.rs",
                   "pub struct Tokens {}\npub struct Lines {}\nimpl Lines {\n"
                   "    pub fn advance(&mut self) -> u32 { 2 }\n}\n"
                   "pub struct Parser { t: Lines }\nimpl Parser {\n"
                   "    pub fn new() -> Parser { Parser { t: Lines {} } }\n"
                   "    pub fn tokens(&mut self) -> &mut Lines { &mut self.t }\n}\n");
      },
      [&] { repo.remove("app/names.py"); },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    edits[i]();
    Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
    ASSERT_TRUE(stats) << stats.error();
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id = store::repos::upsert_repo(fresh, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(fresh, fresh_id, repo.root()));
    EXPECT_EQ(describe(snapshot(db, repo_id, false)), describe(snapshot(fresh, fresh_id, false)));
  }
}

// A ".h" file whose text holds no C++ is C++ while a C++ source and no C source stand beside it.
// Adding or removing a source beside an unchanged header, or C++ written into it, changes its
// language, and an incremental run stores it as a clean index does. A header without symbols is
// stored in the language it is parsed in as well: its neighbours', unless its own code needs C++
// (a namespace of forward declarations) or uses a C++ keyword as a name, which makes it C.
TEST(Regression, IncrementalRunParsesAHeaderInTheLanguageItsNeighboursGive) {
  testing::TempRepo repo({{"geo/point.h", "struct point { int x; };\nint point_sum(int a);\n"},
                          {"geo/version.h", "#pragma once\n#define GEO_VERSION 2\n"},
                          {"geo/fwd.h", "namespace geo {\nclass Shape;\n}\n"},
                          {"geo/dev.h", "struct class *class_of(int id);\n"}});
  testing::TempRepo data;
  Database db = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
  ASSERT_TRUE(Indexer().index_repo(db, repo_id, repo.root()));
  struct Step {
    std::string name;
    std::function<void()> apply;
    Language header;
    Language empty_header;
  };
  const std::vector<Step> steps = {
      {"a C++ source added", [&] { repo.write("geo/shape.cpp", "int area() { return 1; }\n"); },
       Language::Cpp, Language::Cpp},
      {"a C source added", [&] { repo.write("geo/legacy.c", "int old(void) { return 0; }\n"); },
       Language::C, Language::C},
      {"the C source removed", [&] { repo.remove("geo/legacy.c"); }, Language::Cpp, Language::Cpp},
      {"the C++ source removed", [&] { repo.remove("geo/shape.cpp"); }, Language::C, Language::C},
      {"its own text made C++",
       [&] { repo.write("geo/point.h", "namespace geo { struct point { int x; }; }\n"); },
       Language::Cpp, Language::C},
      {"a C++ source added again",
       [&] { repo.write("geo/shape.cpp", "int area() { return 1; }\n"); }, Language::Cpp,
       Language::Cpp},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.apply();
    Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
    ASSERT_TRUE(stats) << stats.error();
    const std::pair<const char*, Language> expected[] = {{"geo/point.h", step.header},
                                                         {"geo/version.h", step.empty_header},
                                                         {"geo/fwd.h", Language::Cpp},
                                                         {"geo/dev.h", Language::C}};
    for (const auto& [path, language] : expected) {
      SCOPED_TRACE(path);
      const std::optional<FileEntry> header = store::files::get_file(db, repo_id, path).value();
      ASSERT_TRUE(header.has_value());
      EXPECT_EQ(header->language, language);
    }
    testing::TempRepo fresh_data;
    Database fresh = Database::open(fresh_data.path("index.db")).value();
    const int64_t fresh_id = store::repos::upsert_repo(fresh, "repo", repo.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(fresh, fresh_id, repo.root()));
    const Snapshot incremental = snapshot(db, repo_id, false);
    const Snapshot clean = snapshot(fresh, fresh_id, false);
    EXPECT_EQ(describe(incremental), describe(clean));
    EXPECT_TRUE(incremental == clean);
  }
}

// One indexer run over two repositories writes what two fresh indexers write: the second run
// resolves no call against the names of the first.
TEST(Regression, SecondRunOfOneIndexerKeepsNoNamesOfTheFirst) {
  testing::TempRepo defines({{"lib/helpers.ts", kHelpers}});
  testing::TempRepo calls({{"app/main.ts", "export function main() { return helper(2); }\n"}});
  const auto second_rows = [&](Indexer& first_indexer, Indexer& second_indexer) {
    testing::TempRepo data;
    Database db = Database::open(data.path("index.db")).value();
    const int64_t first = store::repos::upsert_repo(db, "defines", defines.root().string()).value();
    const int64_t second = store::repos::upsert_repo(db, "calls", calls.root().string()).value();
    EXPECT_TRUE(first_indexer.index_repo(db, first, defines.root()));
    EXPECT_TRUE(second_indexer.index_repo(db, second, calls.root()));
    return describe(snapshot(db, second, false));
  };
  Indexer reused;
  Indexer fresh_first;
  Indexer fresh_second;
  const std::vector<std::string> fresh = second_rows(fresh_first, fresh_second);
  EXPECT_EQ(second_rows(reused, reused), fresh);
  EXPECT_TRUE(has_line(fresh, "edge main::main -> helper calls app/main.ts"))
      << ::testing::PrintToString(fresh);
}

TEST_F(IndexerTest, LimitsCountSkippedFiles) {
  repo_.write("size/exact.ts", std::string(1023, '/') + "\n");
  repo_.write("size/over.ts", std::string(1024, '/') + "\n");
  struct Case {
    uint64_t max_file_size;
    uint64_t max_files;
    uint64_t indexed;
    uint64_t skipped;
  };
  constexpr Case kCases[] = {{0, 0, 5, 0}, {1024, 0, 4, 1}, {0, 2, 2, 3}, {1024, 2, 2, 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.max_file_size, c.max_files)));
    testing::TempRepo data;
    Database db = Database::open(data.path("index.db")).value();
    const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo_.root().string()).value();
    IndexOptions options;
    options.max_file_size = c.max_file_size;
    options.max_files = c.max_files;
    Indexer indexer(options);
    Result<IndexStats> stats = indexer.index_repo(db, repo_id, repo_.root());
    ASSERT_TRUE(stats) << stats.error();
    EXPECT_EQ(stats->files_indexed, c.indexed);
    EXPECT_EQ(stats->files_skipped, c.skipped);
  }
}

// A line longer than hand-written code has marks a bundle or generated output: the file is left
// out and named, whether it is new or was indexed before, as a file over the size limit is.
TEST_F(IndexerTest, MinifiedFilesAreSkippedAndNamed) {
  std::string bundle;
  for (int i = 0; bundle.size() <= 5000; ++i) bundle += fmt::format("var v{0}=f{0}(1);", i);
  repo_.write("dist/app.min.js", bundle + "\n");
  repo_.write("lib/edge.js", "// " + std::string(4997, 'x') + "\nfunction edge() { return 1; }\n");
  repo_.write("lib/late.js", "function late() { return 2; }\n");
  const auto stored_paths = [&] {
    std::set<std::string> paths;
    const Snapshot stored = snapshot(*db_, repo_id_, false);
    for (const CodeNode& node : stored.nodes) paths.insert(node.file_path);
    for (const FileEntry& file : stored.files) paths.insert(file.path);
    return paths;
  };
  const auto warning = [&](std::string_view rel, size_t line) {
    return fmt::format("Skipping minified or generated file (a line of {} bytes, over 5000): {}",
                       line, repo_.path(rel).string());
  };
  {
    log::ScopedCapture capture;
    const IndexStats stats = run_ok();
    EXPECT_EQ(stats.files_indexed, 5u);
    EXPECT_EQ(stats.files_skipped, 1u);
    EXPECT_TRUE(has_line(capture.lines(), warning("dist/app.min.js", bundle.size())))
        << ::testing::PrintToString(capture.lines());
    EXPECT_EQ(stored_paths().count("dist/app.min.js"), 0u);
    EXPECT_EQ(stored_paths().count("lib/edge.js"), 1u);
    EXPECT_EQ(stored_paths().count("lib/late.js"), 1u);
  }
  repo_.write("lib/late.js", bundle);
  log::ScopedCapture capture;
  const IndexStats stats = run_ok();
  EXPECT_EQ(stats.files_skipped, 2u);
  EXPECT_TRUE(has_line(capture.lines(), warning("lib/late.js", bundle.size())))
      << ::testing::PrintToString(capture.lines());
  EXPECT_EQ(stored_paths().count("lib/late.js"), 0u);
  EXPECT_EQ(stored_paths().count("lib/edge.js"), 1u);
}

// The bound on a line is the same for a fresh run and for an incremental run that finds the file
// changed, for a file read in one piece and for one read in several; a lone "\r" ends a line.
TEST_F(IndexerTest, LineBoundHoldsAlikeForFreshAndIncrementalRuns) {
  // A first line of `line` bytes, then short lines up to `total` bytes.
  const auto with_line = [](size_t line, size_t total) {
    std::string text = "//" + std::string(line - 2, 'x') + "\n";
    for (int i = 0; text.size() < total; ++i) {
      text += fmt::format("function f{0}() {{ return {0}; }}\n", i);
    }
    return text;
  };
  std::string cr_only;
  for (int i = 0; i < 300; ++i) cr_only += fmt::format("function g{0}() {{ return {0}; }}\r", i);
  const size_t large = safe_file::kPieceBytes + 100;
  struct Case {
    std::string path;
    std::string content;
    bool kept;
  };
  const Case cases[] = {
      {"bound/small_4999.js", with_line(4999, 100), true},
      {"bound/small_5000.js", with_line(5000, 100), true},
      {"bound/small_5001.js", with_line(5001, 100), false},
      {"bound/large_4999.js", with_line(4999, large), true},
      {"bound/large_5000.js", with_line(5000, large), true},
      {"bound/large_5001.js", with_line(5001, large), false},
      {"bound/cr_only.js", cr_only, true},
  };
  const auto expect_kept = [&](Database& db, int64_t repo_id, const IndexStats& stats) {
    std::set<std::string> stored;
    for (const FileEntry& file : snapshot(db, repo_id, false).files) stored.insert(file.path);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(stored.count(c.path), c.kept ? 1u : 0u);
    }
    EXPECT_EQ(stats.files_skipped, 2u);
  };
  // Incremental: every file was indexed before, short, and has changed since.
  for (const Case& c : cases) repo_.write(c.path, "function before() { return 0; }\n");
  run_ok();
  for (const Case& c : cases) repo_.write(c.path, c.content);
  {
    SCOPED_TRACE("incremental run");
    expect_kept(*db_, repo_id_, run_ok());
  }
  SCOPED_TRACE("fresh run");
  testing::TempRepo data;
  Database fresh = Database::open(data.path("index.db")).value();
  const int64_t repo_id = store::repos::upsert_repo(fresh, "repo", repo_.root().string()).value();
  Result<IndexStats> stats = run(fresh, repo_id);
  ASSERT_TRUE(stats) << stats.error();
  expect_kept(fresh, repo_id, *stats);
}

// A path with a control character is refused by every tool, and its name would add lines or
// terminal codes to answers: the run leaves the file out and names it with the controls escaped.
TEST_F(IndexerTest, PathsWithControlCharactersAreSkippedAndNamedEscaped) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"ctl/line\nfeed.py", "ctl/line\\u{a}feed.py"},
      {"ctl/return\r.py", "ctl/return\\u{d}.py"},
      {"ctl/esc\x1b[31m.py", "ctl/esc\\u{1b}[31m.py"},
      {"ctl/csi\xc2\x9b"
       "2J.py",
       "ctl/csi\\u{9b}2J.py"},
      {"ctl/first\xc2\x80.py", "ctl/first\\u{80}.py"},
      {"ctl/last\xc2\x9f.py", "ctl/last\\u{9f}.py"},
      {"ctl/dir\x07/inner.py", "ctl/dir\\u{7}/inner.py"},
  };
  for (const Case& c : cases) repo_.write(c.path, "def f():\n    return 1\n");
  repo_.write("ctl/plain.py", "def f():\n    return 1\n");
  log::ScopedCapture capture;
  const IndexStats stats = run_ok();
  EXPECT_EQ(stats.files_skipped, std::size(cases));
  std::set<std::string> stored;
  for (const FileEntry& file : snapshot(*db_, repo_id_, false).files) stored.insert(file.path);
  EXPECT_EQ(stored.count("ctl/plain.py"), 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(stored.count(c.path), 0u);
    EXPECT_TRUE(has_line(capture.lines(), "Skipping file whose path holds a control character: " +
                                              repo_.root().string() + "/" + c.shown))
        << ::testing::PrintToString(capture.lines());
  }
}

// A file whose parse gives no tree (past the parse budget) is skipped: named, counted as skipped
// and not as indexed, and stored without nodes. While its content stays the same, later runs
// leave it out unparsed and name it as skipped again; a change parses it again. Fresh and
// incremental runs alike; an earlier version's rows go.
TEST_F(IndexerTest, FileWithoutATreeIsSkippedUntilItChanges) {
  // Many thousands of parse steps: far past a one-microsecond budget, well within the default.
  std::string big;
  for (int i = 0; i < 2000; ++i) big += fmt::format("function f{0}() {{ return {0}; }}\n", i);
  repo_.write("tree/big.ts", big);
  repo_.write("tree/small.ts", "export function small() { return 1; }\n");
  IndexOptions tight;
  tight.parse_budget = std::chrono::microseconds(1);
  const std::string sources[] = {"src/helpers.ts", "src/main.ts", "lib/shapes.ts", "tree/big.ts",
                                 "tree/small.ts"};
  constexpr std::string_view kNoTree = "Skipping file (parse error): ";
  constexpr std::string_view kUnchanged = "Skipping unchanged file (its last parse gave no tree): ";
  enum class Big { NoTree, Unchanged, Parsed };
  // Under a one-microsecond budget the small files may time out too, and stay skipped while
  // unchanged: each count is checked against the files named.
  struct Step {
    std::string name;
    bool tight;
    std::string big_text;
    Big big;
  };
  const Step steps[] = {
      {"fresh run", true, big, Big::NoTree},
      {"unchanged, not parsed again", false, big, Big::Unchanged},
      {"changed, parsed in time", false, big + "function g() {}\n", Big::Parsed},
      {"changed, no tree", true, big + "function h() {}\n", Big::NoTree},
      {"unchanged again", false, big + "function h() {}\n", Big::Unchanged},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    repo_.write("tree/big.ts", step.big_text);
    log::ScopedCapture capture;
    Result<IndexStats> stats = run(*db_, repo_id_, Indexer(step.tight ? tight : IndexOptions()));
    ASSERT_TRUE(stats) << stats.error();
    std::set<std::string> no_tree;
    std::set<std::string> unchanged;
    for (const std::string& line : capture.lines()) {
      for (auto [warning, named] : {std::pair{kNoTree, &no_tree}, {kUnchanged, &unchanged}}) {
        const size_t at = line.find(warning);
        if (at != std::string::npos) named->insert(line.substr(at + warning.size()));
      }
    }
    EXPECT_EQ(no_tree.count("tree/big.ts"), step.big == Big::NoTree ? 1u : 0u);
    EXPECT_EQ(unchanged.count("tree/big.ts"), step.big == Big::Unchanged ? 1u : 0u);
    EXPECT_EQ(stats->files_skipped, no_tree.size() + unchanged.size());
    EXPECT_EQ(stats->files_indexed + stats->files_unchanged + stats->files_skipped,
              std::size(sources));
    const Snapshot stored = snapshot(*db_, repo_id_, false);
    std::set<std::string> rows;
    std::set<std::string> with_nodes;
    for (const FileEntry& file : stored.files) rows.insert(file.path);
    for (const CodeNode& node : stored.nodes) with_nodes.insert(node.file_path);
    for (const std::string& path : sources) {
      SCOPED_TRACE(path);
      EXPECT_EQ(rows.count(path), 1u);
      const bool named = no_tree.count(path) != 0 || unchanged.count(path) != 0;
      EXPECT_EQ(with_nodes.count(path), named ? 0u : 1u);
    }
  }
}

// The summary's count of skipped files is the number of files the run names as skipped, whatever
// the reason; a file that would not have been read anyway (no language) is neither.
TEST_F(IndexerTest, SkippedCountMatchesTheFilesNamed) {
  repo_.write("skip/big.ts", std::string(3000, '/') + "\n");
  repo_.write("skip/min.js", "var a=" + std::string(6000, '1') + ";\n");
  repo_.write("skip/bad\xff.py", "x = 1\n");
  repo_.write("skip/bad\xff.txt", "not source\n");
  repo_.write("skip/ctl\n.py", "x = 1\n");
  repo_.write("skip/plain.py", "x = 1\n");
  std::filesystem::create_hard_link(repo_.path("skip/plain.py"), data_.path("second_name.py"));
  IndexOptions options;
  options.max_file_size = 2048;
  log::ScopedCapture capture;
  Result<IndexStats> stats = run(*db_, repo_id_, Indexer(options));
  ASSERT_TRUE(stats) << stats.error();
  std::vector<std::string> named;
  for (const std::string& line : capture.lines()) {
    if (line.find(" WARN ") != std::string::npos && line.find("Skipping") != std::string::npos) {
      named.push_back(line);
    }
  }
  EXPECT_EQ(named.size(), 5u) << ::testing::PrintToString(named);
  EXPECT_EQ(stats->files_skipped, named.size()) << ::testing::PrintToString(named);
  EXPECT_EQ(stats->files_indexed, 3u);
}

// Each skipped file is named with its reason up to a bound; the rest are counted in one line.
TEST_F(IndexerTest, SkippedFilesAreNamedUpToABoundThenCounted) {
  for (int i = 0; i < 25; ++i) {
    repo_.write(fmt::format("big/f{:02}.ts", i), std::string(2000, '/') + "\n");
  }
  IndexOptions options;
  options.max_file_size = 1024;
  log::ScopedCapture capture;
  Result<IndexStats> stats = run(*db_, repo_id_, Indexer(options));
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_skipped, 25u);
  std::vector<std::string> named;
  for (const std::string& line : capture.lines()) {
    if (line.find(" WARN ") != std::string::npos) named.push_back(line);
  }
  ASSERT_EQ(named.size(), 21u) << ::testing::PrintToString(capture.lines());
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_NE(
        named[i].find("Skipping oversized file (2001 bytes): " + repo_.root().string() + "/big/f"),
        std::string::npos)
        << named[i];
  }
  EXPECT_NE(named[20].find("5 more files skipped, not named"), std::string::npos) << named[20];
}

// An index written by an older parser is parsed again whole once: the stored values of an
// unchanged text may differ from what this parser stores.
TEST_F(IndexerTest, IndexOfAnOlderParserIsParsedAgainOnce) {
  EXPECT_EQ(run_ok().files_indexed, 3u);
  EXPECT_GT(db_->user_version().value(), 0);
  ASSERT_TRUE(db_->set_user_version(0));
  const IndexStats again = run_ok();
  EXPECT_EQ(again.files_indexed, 3u);
  EXPECT_EQ(again.files_unchanged, 0u);
  EXPECT_EQ(run_ok().files_unchanged, 3u);
}

// The stored values of an index written by a newer parser may differ from this one's just as an
// older one's do: it is parsed again whole once too. The current version parses nothing again.
TEST_F(IndexerTest, IndexOfAnotherParserVersionIsParsedAgainOnce) {
  struct Case {
    int64_t version;
    size_t parsed_again;
  };
  const Case cases[] = {
      {kExtractionVersion - 1, 3},
      {kExtractionVersion, 0},
      {kExtractionVersion + 1, 3},
  };
  EXPECT_EQ(run_ok().files_indexed, 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ASSERT_TRUE(db_->set_user_version(c.version));
    EXPECT_EQ(run_ok().files_indexed, c.parsed_again);
    EXPECT_EQ(db_->user_version().value(), kExtractionVersion);
    EXPECT_EQ(run_ok().files_unchanged, 3u);
  }
}

TEST_F(IndexerTest, NonUtf8ContentIsNeitherChangedNorUnchanged) {
  repo_.write("src/bad.ts", "let s = \"\xff\";\n");
  log::ScopedCapture capture;
  const IndexStats stats = run_ok();
  EXPECT_EQ(stats.files_indexed, 3u);
  EXPECT_TRUE(has_line(capture.lines(), "Read error "));
  EXPECT_TRUE(has_line(capture.lines(), "stream did not contain valid UTF-8"));
}

// The warning names the system error once ("IO error: " is the display of the whole error).
TEST(Regression, HashWarningNamesTheSystemError) {
  testing::TempRepo repo(
      {{"ok.ts", "export const a = 1;\n"}, {"locked.ts", "export const b = 2;\n"}});
  ::chmod(repo.root().c_str(), 0755);
  ::chmod(repo.path("locked.ts").c_str(), 0);
  Database db = Database::open(":memory:").value();
  const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo.root().string()).value();
  // Root reads every file: the run goes as an unprivileged user (this test's process only).
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::seteuid(65534), 0);
  }
  log::ScopedCapture capture;
  Result<IndexStats> stats = Indexer().index_repo(db, repo_id, repo.root());
  if (as_root) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ::chmod(repo.path("locked.ts").c_str(), 0644);
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_indexed, 1u);
  const std::string expected =
      "Hash error " + repo.path("locked.ts").string() + ": Permission denied (os error 13)";
  EXPECT_TRUE(has_line(capture.lines(), expected)) << ::testing::PrintToString(capture.lines());
}

TEST_F(IndexerTest, ReadWarningsComeInWalkOrder) {
  // Enough files, long enough, for every worker to read some.
  const std::string text = std::string(64 << 10, ' ') + "let s = \"\xff\";\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    const std::string path = fmt::format("bad/f{:03}.ts", i);
    repo_.write(path, text);
    expected.push_back(path);
  }
  log::ScopedCapture capture;
  run_ok();
  std::vector<std::string> warned;
  for (const std::string& line : capture.lines()) {
    const size_t at = line.find("bad/f");
    if (line.find("Read error ") != std::string::npos && at != std::string::npos) {
      warned.push_back(line.substr(at, expected.front().size()));
    }
  }
  EXPECT_EQ(warned, expected);
}

TEST_F(IndexerTest, IgnorePatternsAndRulesApply) {
  ProjectRules rules;
  rules.layers.push_back({"domain", {"lib/**"}, {}, std::nullopt});
  IndexOptions options;
  options.ignore_patterns = {"src/main.ts"};
  options.rules = rules;
  Result<IndexStats> stats = run(*db_, repo_id_, Indexer(options));
  ASSERT_TRUE(stats) << stats.error();
  const Snapshot s = snapshot(*db_, repo_id_, false);
  EXPECT_EQ(paths_of(s), (std::vector<std::string>{"lib/shapes.ts", "src/helpers.ts"}));
  for (const CodeNode& node : s.nodes) {
    SCOPED_TRACE(node.fqn.text);
    EXPECT_EQ(node.layer, node.file_path == "lib/shapes.ts" ? std::optional<std::string>("domain")
                                                            : std::nullopt);
  }
}

// Every row in each read's own order, ids included, and what full-text searches find.
struct RawRows {
  std::vector<FileEntry> files;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  std::vector<FtsResult> hits;
  friend bool operator==(const RawRows&, const RawRows&) = default;
};

RawRows raw_rows(Database& db, int64_t repo_id) {
  RawRows rows{store::files::get_all_files(db, repo_id).value(),
               store::nodes::get_all_nodes(db, repo_id).value(),
               store::edges::get_all_edges(db, repo_id).value(),
               {}};
  for (std::string_view query : {"helper", "same", "area", "number"}) {
    const std::vector<FtsResult> hits = store::search::fts_search(db, query, repo_id, 20).value();
    rows.hits.insert(rows.hits.end(), hits.begin(), hits.end());
  }
  EXPECT_TRUE(DatabaseTestAccess::execute_batch(
      db, "INSERT INTO nodes_fts(nodes_fts) VALUES('integrity-check');"));
  return rows;
}

TEST_F(IndexerTest, ColdRunInBulkWritesTheRowsOfARowByRowRun) {
  // Two files whose qualified names meet: the later one's node replaces the earlier one's.
  repo_.write("a/dup.ts", "export function same(): number { return helper(1); }\n");
  repo_.write("b/dup.ts", "export function same(): number { return 2; }\n");
  testing::TempRepo row_data;
  Database row_db = Database::open(row_data.path("index.db")).value();
  const int64_t row_repo = store::repos::upsert_repo(row_db, "repo", repo_.root().string()).value();
  const std::vector<std::function<void()>> edits = {
      [] {},
      [&] { repo_.write("src/main.ts", std::string(kMain) + "export function more() {}\n"); },
      [&] { repo_.remove("b/dup.ts"); },
  };
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    edits[i]();
    const IndexStats bulk = run_ok();
    IndexOptions row_by_row;
    row_by_row.load_in_bulk = false;
    Result<IndexStats> rows = run(row_db, row_repo, Indexer(row_by_row));
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(bulk.nodes, rows->nodes);
    EXPECT_EQ(bulk.edges, rows->edges);
    EXPECT_EQ(describe(snapshot(*db_, repo_id_, true)), describe(snapshot(row_db, row_repo, true)));
    EXPECT_TRUE(raw_rows(*db_, repo_id_) == raw_rows(row_db, row_repo));
  }
}

TEST_F(IndexerTest, FailedColdRunInBulkLeavesTheSchemaAndNoRows) {
  const auto schema = [&] {
    std::vector<std::string> rows;
    Statement stmt =
        DatabaseTestAccess::prepare(*db_, "SELECT type, name, sql FROM sqlite_master ORDER BY name")
            .value();
    while (stmt.step().value()) rows.push_back(stmt.column_optional_text(2).value().value_or(""));
    return rows;
  };
  const std::vector<std::string> before = schema();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      *db_,
      "CREATE TEMP TRIGGER forced_failure BEFORE INSERT ON edges "
      "WHEN NEW.file_path = 'src/main.ts' BEGIN SELECT RAISE(ABORT, 'forced failure'); END;"));
  Result<IndexStats> stats = run();
  ASSERT_FALSE(stats);
  EXPECT_NE(stats.error().message.find("forced failure"), std::string::npos) << stats.error();
  EXPECT_FALSE(db_->is_bulk_loading());
  EXPECT_EQ(schema(), before);
  EXPECT_TRUE(snapshot(*db_, repo_id_, true) == Snapshot{});

  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db_, "DROP TRIGGER forced_failure;"));
  EXPECT_EQ(run_ok().files_indexed, 3u);
  EXPECT_EQ(schema(), before);
  EXPECT_TRUE(DatabaseTestAccess::execute_batch(
      *db_, "INSERT INTO nodes_fts(nodes_fts) VALUES('integrity-check');"));
}

TEST_F(IndexerTest, StoredEdgePathsOutsideTheFoundFilesAreRewrittenOrRemoved) {
  run_ok();
  const std::string shapes = (repo_.root() / "lib/shapes.ts").string();
  struct Case {
    std::string stored_path;
    std::optional<std::string> after;  // none: the edge is gone
  };
  const Case cases[] = {
      {shapes, "lib/shapes.ts"},
      {"/elsewhere/x.ts", std::nullopt},
      {"lib/gone.ts", std::nullopt},
      {"lib/shapes.ts", "lib/shapes.ts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_path);
    const std::vector<CodeEdge> extra = {[&] {
      CodeEdge edge;
      edge.source = FQN("extra::source");
      edge.target = FQN("extra::target");
      edge.kind = EdgeKind::Calls;
      edge.file_path = c.stored_path;
      return edge;
    }()};
    ASSERT_TRUE(store::edges::insert_edges(*db_, repo_id_, extra));
    repo_.write("src/main.ts", std::string(kMain) + "// " + c.stored_path + "\n");
    run_ok();
    std::optional<std::string> after;
    const std::vector<CodeEdge> edges = store::edges::get_all_edges(*db_, repo_id_).value();
    for (const CodeEdge& edge : edges) {
      if (edge.source.text == "extra::source") after = edge.file_path;
    }
    EXPECT_EQ(after, c.after);
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(
        *db_, "DELETE FROM edges WHERE source_fqn = 'extra::source'"));
  }
}

TEST(RepoRoot, SpellingsOfOneRootAgree) {
  testing::TempRepo repo({{"sub/a.ts", ""}});
  const std::filesystem::path canonical = std::filesystem::canonical(repo.root());
  const std::filesystem::path spellings[] = {repo.root(), repo.root().string() + "/",
                                             repo.root() / "sub" / "..", repo.root() / "."};
  for (const std::filesystem::path& spelling : spellings) {
    SCOPED_TRACE(spelling.string());
    Result<RepoRoot> root = resolve_repo_root(spelling);
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root->path, canonical);
    EXPECT_EQ(root->alias, canonical.filename().string());
  }
  EXPECT_EQ(resolve_repo_root("/").value().alias, "default");
  Result<RepoRoot> file = resolve_repo_root(repo.path("sub/a.ts"));
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find("Not a directory"), std::string::npos);
  EXPECT_FALSE(resolve_repo_root(repo.path("missing")));
}

}  // namespace
}  // namespace tw::index
