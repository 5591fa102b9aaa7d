// The first index of a repository is built beside its final name and put in place whole: the
// stored result equals that of a run into an index opened in place, a run that fails leaves
// neither an index nor a build behind, and an index that appears meanwhile is never replaced.
#include "tw/index/index_db.h"

#include "tw/core/log.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/store/search.h"
#include "tw/store/test_access.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace tw::index {
namespace {

constexpr std::string_view kHelpers =
    "/** Adds one. */\n"
    "export function helper(x: number): number { return x + 1; }\n"
    "export function twice(x: number): number { return helper(helper(x)); }\n";
constexpr std::string_view kMain =
    "import { helper } from \"./helpers\";\n"
    "export function main(): number { return helper(2); }\n";
constexpr std::string_view kShapes =
    "export class Shape { area(): number { return 0; } }\n"
    "export class Square extends Shape { area(): number { return side(); } }\n"
    "function side(): number { return 4; }\n";
constexpr std::string_view kGo =
    "package geo\n\n// Distance between two points.\nfunc Distance(a, b Point) float64 {\n"
    "\treturn a.Sub(b).Len()\n}\n";

// Every row an index holds, in the order the store gives them, row ids included, with the
// schema and what searches find.
struct Contents {
  std::vector<std::string> schema;
  std::vector<std::string> repos;
  std::vector<FileEntry> files;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  std::vector<std::string> found;
  friend bool operator==(const Contents&, const Contents&) = default;
};

std::vector<std::string> texts(Database& db, std::string_view sql) {
  std::vector<std::string> out;
  auto stmt = DatabaseTestAccess::prepare(db, sql);
  EXPECT_TRUE(stmt) << stmt.error();
  if (!stmt) return out;
  while (stmt->step().value_or(false)) out.push_back(stmt->column_text(0).value_or("<null>"));
  return out;
}

Contents contents(Database& db, int64_t repo_id) {
  Contents c;
  c.schema = texts(db, "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master");
  c.repos = texts(db,
                  "SELECT id || ' ' || alias || ' ' || root_path || ' ' || "
                  "(last_indexed IS NOT NULL) FROM repos ORDER BY id");
  c.files = store::files::get_all_files(db, repo_id).value();
  c.nodes = store::nodes::get_all_nodes(db, repo_id).value();
  c.edges = store::edges::get_all_edges(db, repo_id).value();
  for (std::string_view query :
       {"helper", "twice", "area", "Shape", "Distance", "points", "adds"}) {
    const std::vector<FtsResult> results =
        store::search::fts_search(db, query, repo_id, 20).value();
    for (const FtsResult& r : results) {
      c.found.push_back(fmt::format("{}: {} {} {}", query, r.fqn, r.score, r.file_path));
    }
  }
  return c;
}

// Field by field, so that a difference shows where it is.
void expect_same(const Contents& got, const Contents& want) {
  EXPECT_EQ(got.schema, want.schema);
  EXPECT_EQ(got.repos, want.repos);
  EXPECT_TRUE(got.files == want.files);
  EXPECT_TRUE(got.nodes == want.nodes);
  EXPECT_TRUE(got.edges == want.edges);
  EXPECT_EQ(got.found, want.found);
}

// The files in a data folder.
std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_build_file(const std::string& name) { return name.rfind("index.db.build-", 0) == 0; }

size_t build_files(const std::filesystem::path& folder) {
  const std::vector<std::string> names = entries(folder);
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), is_build_file));
}

class FirstIndexTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return data_.path("index.db"); }
  IndexTarget target() const { return {repo_.root(), db_path(), "repo", repo_.root().string()}; }

  // A run into an index opened where it stands.
  Contents in_place(const std::filesystem::path& db_path) {
    Database db = Database::open(db_path).value();
    const int64_t repo_id = store::repos::upsert_repo(db, "repo", repo_.root().string()).value();
    EXPECT_TRUE(Indexer().index_repo(db, repo_id, repo_.root()));
    return contents(db, repo_id);
  }

  // A run the way the commands make it; the database is left open in `db_`.
  Result<IndexStats> run() {
    db_.reset();
    Result<Database, DbError> opened = open_index_db(db_path());
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return fail(to_error(opened.error()));
    db_.emplace(std::move(opened).value());
    repo_id_ = store::repos::upsert_repo(*db_, "repo", repo_.root().string()).value();
    Indexer indexer;
    return index_and_publish(indexer, *db_, repo_id_, target());
  }

  // Opens a first build into `db_` and registers the repository in it.
  void open_build() {
    Result<Database, DbError> opened = open_index_db(db_path());
    ASSERT_TRUE(opened) << opened.error();
    db_.emplace(std::move(opened).value());
    ASSERT_TRUE(db_->is_build());
    repo_id_ = store::repos::upsert_repo(*db_, "repo", repo_.root().string()).value();
  }

  Contents reference() {
    testing::TempRepo other;
    return in_place(other.path("index.db"));
  }

  testing::TempRepo repo_{{"src/helpers.ts", kHelpers},
                          {"src/main.ts", kMain},
                          {"lib/shapes.ts", kShapes},
                          {"geo/distance.go", kGo}};
  testing::TempRepo data_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
};

TEST_F(FirstIndexTest, FirstBuildStoresWhatARunInPlaceStores) {
  const Contents expected = reference();
  ASSERT_FALSE(expected.nodes.empty());
  ASSERT_FALSE(expected.edges.empty());
  ASSERT_FALSE(expected.found.empty());

  Result<IndexStats> stats = run();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_indexed, 4u);
  EXPECT_FALSE(db_->is_build());
  expect_same(contents(*db_, repo_id_), expected);
  // In place, in the store's own mode, and nothing of the build left beside it.
  EXPECT_EQ(texts(*db_, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(texts(*db_, "SELECT CAST(foreign_keys AS TEXT) FROM pragma_foreign_keys"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(build_files(data_.root()), 0u);

  // Later runs write the index where it stands, as they would have written one made in place.
  db_.reset();
  testing::TempRepo edited;
  in_place(edited.path("index.db"));
  repo_.write("src/main.ts", std::string(kMain) + "export function more(): number { return 1; }\n");
  stats = run();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_indexed, 1u);
  EXPECT_EQ(stats->files_unchanged, 3u);
  expect_same(contents(*db_, repo_id_), in_place(edited.path("index.db")));
}

TEST_F(FirstIndexTest, FailedBuildLeavesNoIndexAndTheNextRunWorks) {
  ASSERT_NO_FATAL_FAILURE(open_build());
  // While it is built, no index stands at the final name.
  std::vector<std::string> during = entries(data_.root());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_TRUE(is_build_file(during[0])) << during[0];

  // The write fails half-way: after the nodes, at the first edge.
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(
      *db_,
      "CREATE TEMP TRIGGER fail_edges BEFORE INSERT ON main.edges BEGIN "
      "SELECT RAISE(ABORT, 'injected failure'); END;"));
  Indexer indexer;
  Result<IndexStats> failed = index_and_publish(indexer, *db_, repo_id_, target());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("injected failure"), std::string::npos)
      << failed.error().message;
  db_.reset();
  EXPECT_TRUE(entries(data_.root()).empty());

  Result<IndexStats> stats = run();
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_EQ(stats->files_indexed, 4u);
  expect_same(contents(*db_, repo_id_), reference());
}

TEST_F(FirstIndexTest, AnyFileAtTheFinalNamesOpensInPlace) {
  for (std::string_view name : {"index.db", "index.db-wal", "index.db-shm", "index.db-journal"}) {
    SCOPED_TRACE(name);
    testing::TempRepo data;
    data.write(name, "");
    Result<std::optional<Database>, DbError> build = Database::open_build(data.path("index.db"));
    ASSERT_TRUE(build) << build.error();
    EXPECT_FALSE(build->has_value());
    EXPECT_EQ(entries(data.root()), std::vector<std::string>{std::string(name)});
  }
}

TEST_F(FirstIndexTest, IndexPutInPlaceMeanwhileIsKeptAndBroughtUpToDate) {
  ASSERT_NO_FATAL_FAILURE(open_build());

  // Another process indexes a version of the tree with one file less and a foreign repository.
  repo_.remove("geo/distance.go");
  {
    Database other = Database::open(db_path()).value();
    store::repos::upsert_repo(other, "first", "/elsewhere").value();
    const int64_t id = store::repos::upsert_repo(other, "repo", repo_.root().string()).value();
    ASSERT_TRUE(Indexer().index_repo(other, id, repo_.root()));
  }
  repo_.write("geo/distance.go", kGo);

  Indexer indexer;
  Result<IndexStats> stats = index_and_publish(indexer, *db_, repo_id_, target());
  ASSERT_TRUE(stats) << stats.error();
  EXPECT_FALSE(db_->is_build());
  EXPECT_EQ(stats->files_indexed, 1u);
  EXPECT_EQ(stats->files_unchanged, 3u);
  EXPECT_EQ(repo_id_, 2);
  EXPECT_EQ(texts(*db_, "SELECT alias FROM repos ORDER BY id"),
            (std::vector<std::string>{"first", "repo"}));
  EXPECT_EQ(store::files::get_all_files(*db_, repo_id_).value().size(), 4u);
  EXPECT_EQ(build_files(data_.root()), 0u);
}

TEST_F(FirstIndexTest, AbandonedBuildsAreRemovedAndLiveOnesKept) {
  // A live build of this process holds its file locked.
  Result<std::optional<Database>, DbError> live = Database::open_build(db_path());
  ASSERT_TRUE(live && live->has_value());
  const std::vector<std::string> live_files = entries(data_.root());
  ASSERT_EQ(live_files.size(), 1u);
  // What killed builds leave: a file with its journal, and a log whose file is gone.
  data_.write("index.db.build-00000000000000a1", "partial");
  data_.write("index.db.build-00000000000000a1-journal", "journal");
  data_.write("index.db.build-00000000000000b2-wal", "log");
  data_.write("index.db.old", "kept");

  Database in_place = Database::open(db_path()).value();
  std::vector<std::string> left = entries(data_.root());
  EXPECT_TRUE(std::find(left.begin(), left.end(), live_files[0]) != left.end());
  EXPECT_TRUE(std::find(left.begin(), left.end(), "index.db.old") != left.end());
  EXPECT_EQ(build_files(data_.root()), 1u);

  // The live build finds an index at its final name by now: it is dropped, the index kept.
  Result<std::optional<Database>, DbError> published = Database::publish(std::move(**live));
  ASSERT_TRUE(published) << published.error();
  EXPECT_FALSE(published->has_value());
  left = entries(data_.root());
  EXPECT_EQ(build_files(data_.root()), 0u);
  EXPECT_TRUE(std::find(left.begin(), left.end(), "index.db") != left.end());
}

// A build that cannot be renamed into place for another reason than a name taken meanwhile fails
// with that reason, rather than passing for an index put there by another process.
TEST_F(FirstIndexTest, FailedRenameOfABuildIsTheRunsError) {
  ASSERT_NO_FATAL_FAILURE(open_build());
  const std::vector<std::string> files = entries(data_.root());
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(std::filesystem::remove(data_.path(files[0])));
  log::ScopedCapture capture;
  Indexer indexer;
  Result<IndexStats> stats = index_and_publish(indexer, *db_, repo_id_, target());
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().message, "cannot move " + data_.path(files[0]).string() +
                                       " into place as " + db_path().string() +
                                       ": No such file or directory (os error 2)");
  for (const std::string& line : capture.lines()) {
    EXPECT_EQ(line.find("Another index was put in place"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tw::index
