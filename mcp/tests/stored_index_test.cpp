// The index database as the built executable finds it on disk: damaged in ways no engine error
// shows, inside a repository that was copied or moved since it was indexed, empty, or in a
// repository the user cannot write. Commands that read never write the index; `index` and `serve`
// move a damaged one aside and rebuild it.
#include "tw/store/db.h"
#include "tw/store/statement.h"
#include "tw/store/test_access.h"

#include "console_fixture.h"

#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tw::cli::console_test {
namespace {

constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
    "\n";

// The names in a data folder, sorted, less the ".gitignore" a new data folder gets.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != ".gitignore") names.insert(entry.path().filename().string());
  }
  return names;
}

// Runs statements on an index through the store (a healthy index opens).
void run_sql(const fs::path& db_path, const std::string& sql) {
  Result<Database, DbError> db = Database::open(db_path);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db, sql)) << sql;
}

// One integer a query on a healthy index gives, read without writing it.
int64_t query_int(const fs::path& db_path, std::string_view sql) {
  Result<Database, DbError> db = Database::open_existing(db_path);
  EXPECT_TRUE(db) << db.error();
  if (!db) return -1;
  auto statement = DatabaseTestAccess::prepare(*db, sql);
  EXPECT_TRUE(statement) << statement.error();
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_int64(0).value_or(-1);
}

std::string query_text(const fs::path& db_path, std::string_view sql) {
  Result<Database, DbError> db = Database::open_existing(db_path);
  EXPECT_TRUE(db) << db.error();
  if (!db) return "";
  auto statement = DatabaseTestAccess::prepare(*db, sql);
  EXPECT_TRUE(statement) << statement.error();
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_text(0).value_or("?");
}

class StoredIndex : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    dir_.write("repo/src/lib.ts", kTwoFileLib);
    dir_.write("repo/src/main.ts", kTwoFileMain);
  }

  fs::path db_path() const { return repo() / ".tarn-wick/index.db"; }

  ProcessResult serve(const fs::path& root) const {
    testing::ProcessRequest request;
    request.program = TW_EXECUTABLE;
    request.args = {"serve", "--repo", root.string()};
    request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
    request.stdin_text = std::string(kInitialize);
    return run_process(request);
  }

  // `serve` in the repository on a full disk, made by a file size limit of 0 (a write that would
  // grow a file fails).
  ProcessResult serve_on_full_disk() const {
    testing::ProcessRequest request;
    request.program = "/bin/bash";
    // An ignored signal stays ignored in the executable: writes fail instead of killing it.
    request.args = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" serve", TW_EXECUTABLE};
    request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
    request.working_dir = repo();
    request.stdin_text = std::string(kInitialize);
    return run_process(request);
  }
};

// Damage that the engine reports nowhere by itself: a value of the wrong type (SQLite keeps a text
// in an INTEGER column), a NULL in a table declared again without NOT NULL, a missing column, a
// zeroed page of an index that no read uses. Commands that read report it and leave the file;
// `index` and `serve` move it aside and rebuild the index.
TEST_F(StoredIndex, DamageIsReportedByReadersAndRebuiltByWriters) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"text in an INTEGER column",
       [](const fs::path& db) {
         run_sql(db, "UPDATE nodes SET start_row = 'ten' WHERE name = 'beta';");
       }},
      {"NULL in a table declared without NOT NULL",
       [](const fs::path& db) {
         const int64_t version = query_int(db, "PRAGMA schema_version");
         run_sql(db, fmt::format("PRAGMA writable_schema = ON; "
                                 "UPDATE sqlite_master SET sql = replace(sql, "
                                 "'start_row INTEGER NOT NULL', 'start_row INTEGER') "
                                 "WHERE name = 'nodes'; "
                                 "PRAGMA schema_version = {}; PRAGMA writable_schema = OFF; "
                                 "UPDATE nodes SET start_row = NULL WHERE name = 'beta';",
                                 version + 1));
       }},
      {"missing column",
       [](const fs::path& db) { run_sql(db, "ALTER TABLE files DROP COLUMN line_count;"); }},
      {"zeroed interior page",
       [](const fs::path& db) {
         const int64_t page =
             query_int(db, "SELECT rootpage FROM sqlite_master WHERE name = 'idx_files_hash'");
         ASSERT_GT(page, 1);
         std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp((page - 1) * 4096);
         file << std::string(4096, '\0');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* writer : {"index", "serve"}) {
      SCOPED_TRACE(writer);
      fs::remove_all(repo() / ".tarn-wick");
      index();
      c.damage(db_path());
      const std::string damaged = dir_.read("repo/.tarn-wick/index.db");

      for (const char* command : {"status", "dead-code", "search"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command};
        if (std::string_view(command) == "search") args.push_back("alpha");
        const ProcessResult read = run(args);
        EXPECT_EQ(read.exit_code, 1) << describe(read);
        EXPECT_EQ(read.out, "");
        EXPECT_EQ(masked(read.err).rfind("Error: Index database <DIR>/repo/.tarn-wick/index.db is "
                                         "damaged; run 'tarn-wick-mcp index' to rebuild it\n",
                                         0),
                  0u)
            << read.err;
        EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), damaged);
        EXPECT_EQ(names_in(repo() / ".tarn-wick"), std::set<std::string>{"index.db"});
      }

      const ProcessResult written =
          std::string_view(writer) == "index" ? run({"index"}) : serve(repo());
      ASSERT_EQ(written.exit_code, 0) << describe(written);
      if (std::string_view(writer) == "serve") {
        EXPECT_NE(written.out.find(R"("serverInfo":{"name":"tarn-wick")"), std::string::npos)
            << written.out;
      }
      EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db.corrupt"), damaged);
      const ProcessResult status = run({"status"});
      ASSERT_EQ(status.exit_code, 0) << describe(status);
      EXPECT_NE(status.out.find("  Files:  2\n  Nodes:  "), std::string::npos) << status.out;
      const ProcessResult dead = run({"dead-code"});
      EXPECT_EQ(dead.exit_code, 0) << describe(dead);
    }
  }
}

// Zeroes the last leaf page of the table `table` (the right-most child of its root, which must be
// an interior page), leaving its root page, which every open checks, as it is.
void zero_last_leaf(const fs::path& db_path, const std::string& table) {
  const int64_t root =
      query_int(db_path, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  ASSERT_GT(root, 1);
  std::fstream file(db_path, std::ios::in | std::ios::out | std::ios::binary);
  std::string page(4096, '\0');
  file.seekg((root - 1) * 4096);
  file.read(page.data(), 4096);
  ASSERT_EQ(page[0], 0x05) << table << " fits in its root page";
  const auto byte = [&](int i) {
    return static_cast<int64_t>(static_cast<unsigned char>(page[i]));
  };
  const int64_t last = byte(8) << 24 | byte(9) << 16 | byte(10) << 8 | byte(11);
  ASSERT_GT(last, 1);
  file.seekp((last - 1) * 4096);
  file << std::string(4096, '\0');
}

// Regression: damage that no open looks for (a value of the wrong type, a zeroed last page of a
// table) in an index whose last run finished. A command that reads (or `doctor`) meets it,
// reports it, and marks the index so that the next `index` checks it whole, moves it aside and
// rebuilds it, as the message promises. A server started on it meets it reading the symbols and
// does the same before it answers.
TEST_F(StoredIndex, Regression_DamageMetByAReadIsRepaired) {
  // Enough symbols that the nodes table spans several pages.
  for (int i = 0; i < 40; ++i) {
    dir_.write(
        fmt::format("repo/src/extra{}.ts", i),
        fmt::format("export function extraOne{0}(): number {{\n  return {0};\n}}\n"
                    "export function extraTwo{0}(): number {{\n  return extraOne{0}();\n}}\n",
                    i));
  }
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"text in an INTEGER column",
       [](const fs::path& db) {
         // As a finished run leaves it: the open that wrote the value marked a run.
         run_sql(db,
                 "UPDATE nodes SET start_row = 'x' WHERE name = 'beta'; "
                 "PRAGMA application_id = 0;");
       }},
      {"zeroed last page of the nodes", [](const fs::path& db) { zero_last_leaf(db, "nodes"); }},
  };
  constexpr std::string_view kSearch =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search","arguments":{"query":"gamma"}}})"
      "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* writer : {"index", "doctor, then index", "serve"}) {
      SCOPED_TRACE(writer);
      fs::remove_all(repo() / ".tarn-wick");
      index();
      c.damage(db_path());
      ASSERT_EQ(query_int(db_path(), "PRAGMA application_id"), 0);

      if (std::string_view(writer) == "doctor, then index") {
        const ProcessResult doctor = run({"doctor"});
        EXPECT_EQ(doctor.exit_code, 0) << describe(doctor);
        EXPECT_NE(doctor.err.find("is damaged; run 'tarn-wick-mcp index' to rebuild it"),
                  std::string::npos)
            << doctor.err;
        const ProcessResult indexed = run({"index"});
        ASSERT_EQ(indexed.exit_code, 0) << describe(indexed);
        EXPECT_NE(indexed.out.find("Files indexed:   42\n"), std::string::npos) << indexed.out;
      } else if (std::string_view(writer) == "index") {
        const ProcessResult read = run({"search", "gamma"});
        EXPECT_EQ(read.exit_code, 1) << describe(read);
        EXPECT_EQ(masked(read.err).rfind("Error: Index database <DIR>/repo/.tarn-wick/index.db is "
                                         "damaged; run 'tarn-wick-mcp index' to rebuild it\n",
                                         0),
                  0u)
            << read.err;
        EXPECT_EQ(names_in(repo() / ".tarn-wick"), std::set<std::string>{"index.db"});
        const ProcessResult indexed = run({"index"});
        ASSERT_EQ(indexed.exit_code, 0) << describe(indexed);
        EXPECT_NE(indexed.out.find("Files indexed:   42\n"), std::string::npos) << indexed.out;
      } else {
        testing::ProcessRequest request;
        request.program = TW_EXECUTABLE;
        request.args = {"serve", "--repo", repo().string()};
        request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
        request.stdin_text = std::string(kInitialize) + std::string(kSearch);
        const ProcessResult served = run_process(request);
        ASSERT_EQ(served.exit_code, 0) << describe(served);
        EXPECT_NE(served.out.find(R"("id":2,"result")"), std::string::npos) << served.out;
        EXPECT_NE(served.out.find("| `gamma` (exp) | function | `src/main.ts` |"),
                  std::string::npos)
            << served.out;
      }
      EXPECT_TRUE(fs::exists(repo() / ".tarn-wick/index.db.corrupt"));
      const ProcessResult search = run({"search", "gamma"});
      EXPECT_EQ(search.exit_code, 0) << describe(search);
      EXPECT_NE(search.out.find("main::gamma"), std::string::npos) << search.out;
      const ProcessResult status = run({"status"});
      EXPECT_EQ(status.exit_code, 0) << describe(status);
      EXPECT_NE(status.out.find("  Files:  42\n"), std::string::npos) << status.out;
    }
  }
}

// `doctor` reads the whole index, as no open does: damage that only a full read meets is a warning
// on standard error, and the report keeps its lines.
TEST_F(StoredIndex, DoctorReadsTheWholeIndexAndWarnsOfDamage) {
  index();
  const ProcessResult sound = run({"doctor"});
  ASSERT_EQ(sound.exit_code, 0) << describe(sound);
  EXPECT_NE(sound.out.find("  Index exists: true\n"), std::string::npos) << sound.out;
  EXPECT_EQ(sound.err.find("damaged"), std::string::npos) << sound.err;

  // A value of the wrong type, which the open does not read.
  run_sql(db_path(), "UPDATE nodes SET start_row = 'ten' WHERE name = 'beta';");
  const std::string damaged = dir_.read("repo/.tarn-wick/index.db");
  const ProcessResult doctor = run({"doctor"});
  EXPECT_EQ(doctor.exit_code, 0) << describe(doctor);
  EXPECT_EQ(doctor.out, sound.out);
  EXPECT_NE(masked(doctor.err)
                .find("Warning: index database <DIR>/repo/.tarn-wick/index.db is "
                      "damaged; run 'tarn-wick-mcp index' to rebuild it"),
            std::string::npos)
      << doctor.err;
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), damaged);
}

// The data folder belongs to the repository it sits in: a copied or moved repository answers from
// its index as it was, and a command that reads records nothing. The next index run records the
// new root in the one repository row and finds every file unchanged.
TEST_F(StoredIndex, CopiedOrMovedRepositoryAnswersFromItsIndex) {
  index();
  fs::copy(repo(), dir_.path("copy"), fs::copy_options::recursive);
  fs::copy(repo(), dir_.path("before"), fs::copy_options::recursive);
  fs::rename(dir_.path("before"), dir_.path("moved"));
  for (const char* folder : {"copy", "moved"}) {
    SCOPED_TRACE(folder);
    const fs::path root = dir_.path(folder);
    const std::string before = dir_.read(std::string(folder) + "/.tarn-wick/index.db");
    const ProcessResult status = run({"status", "--repo", root.string()});
    ASSERT_EQ(status.exit_code, 0) << describe(status);
    EXPECT_NE(status.out.find("  Files:  2\n"), std::string::npos) << status.out;
    const ProcessResult search = run({"search", "alpha", "--repo", root.string()});
    ASSERT_EQ(search.exit_code, 0) << describe(search);
    EXPECT_NE(search.out.find("alpha"), std::string::npos) << search.out;
    EXPECT_EQ(dir_.read(std::string(folder) + "/.tarn-wick/index.db"), before);
    EXPECT_EQ(names_in(root / ".tarn-wick"), std::set<std::string>{"index.db"});
  }
  const fs::path copy = dir_.path("copy");
  const ProcessResult indexed = run({"index", "--repo", copy.string()});
  ASSERT_EQ(indexed.exit_code, 0) << describe(indexed);
  EXPECT_NE(indexed.out.find("Files unchanged: 2"), std::string::npos) << indexed.out;
  const fs::path copy_db = copy / ".tarn-wick/index.db";
  EXPECT_EQ(query_int(copy_db, "SELECT COUNT(*) FROM repos"), 1);
  EXPECT_EQ(query_text(copy_db, "SELECT root_path FROM repos"), fs::canonical(copy).string());
}

// An index holding repositories of other roots only is not answered from as if it were empty.
TEST_F(StoredIndex, IndexOfOtherRootsIsReported) {
  index();
  run_sql(db_path(), "INSERT INTO repos (alias, root_path) VALUES ('other', '/elsewhere/other');");
  run_sql(db_path(), "UPDATE repos SET root_path = '/elsewhere/repo' WHERE alias = 'repo';");
  const ProcessResult status = run({"status"});
  EXPECT_EQ(status.exit_code, 1) << describe(status);
  EXPECT_EQ(masked(status.err),
            "Error: Index database <DIR>/repo/.tarn-wick/index.db was built for another "
            "repository location; run 'tarn-wick-mcp index' to index this one\n");
}

// An empty index.db is what an interrupted first build leaves: every command that reads reports
// it as damaged and fails, and leaves it as it is.
TEST_F(StoredIndex, EmptyFileIsReportedAsDamagedByEveryReadCommand) {
  fs::create_directories(repo() / ".tarn-wick");
  dir_.write("repo/.tarn-wick/index.db", "");
  const std::vector<std::vector<std::string>> commands = {
      {"status"},     {"stats"},           {"gain"},           {"dead-code"}, {"hot-spots"},
      {"duplicates"}, {"search", "query"}, {"trace", "a", "b"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const ProcessResult result = run(command);
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(masked(result.err),
              "Error: Index database <DIR>/repo/.tarn-wick/index.db is damaged; run "
              "'tarn-wick-mcp index' to rebuild it\n\nCaused by:\n    the file is empty\n");
  }
  EXPECT_EQ(fs::file_size(db_path()), 0u);
  EXPECT_EQ(names_in(repo() / ".tarn-wick"), std::set<std::string>{"index.db"});
}

// A repository the user cannot write: commands that read answer and write nothing, and the
// server answers from the index as it stands, with a warning that re-indexing is off. As root,
// whom permissions do not stop, the executable runs as the unprivileged user "nobody".
TEST_F(StoredIndex, ReadOnlyRepositoryIsReadAndServed) {
  index();
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is needed to drop root";
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const fs::path& folder : {dir_.root(), home()}) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  const fs::perms read_only_folder = fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec;
  const fs::perms read_only_file =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(db_path(), read_only_file);
  fs::permissions(repo() / ".tarn-wick", read_only_folder);
  fs::permissions(repo(), read_only_folder);
  const std::string before = dir_.read("repo/.tarn-wick/index.db");

  const auto run_as_user = [&](std::vector<std::string> args, std::string input) {
    testing::ProcessRequest request;
    request.program = prefix.empty() ? fs::path(TW_EXECUTABLE) : fs::path(prefix.front());
    if (!prefix.empty()) {
      request.args.assign(prefix.begin() + 1, prefix.end());
      request.args.push_back(TW_EXECUTABLE);
    }
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
    request.working_dir = repo();
    request.stdin_text = std::move(input);
    return run_process(request);
  };
  const ProcessResult status = run_as_user({"status"}, "");
  EXPECT_EQ(status.exit_code, 0) << describe(status);
  EXPECT_NE(status.out.find("  Files:  2\n"), std::string::npos) << status.out;
  const ProcessResult search = run_as_user({"search", "gamma"}, "");
  EXPECT_EQ(search.exit_code, 0) << describe(search);
  EXPECT_NE(search.out.find("gamma"), std::string::npos) << search.out;

  const ProcessResult served = run_as_user({"serve"}, std::string(kInitialize));
  EXPECT_EQ(served.exit_code, 0) << describe(served);
  EXPECT_NE(served.out.find(R"("serverInfo":{"name":"tarn-wick")"), std::string::npos)
      << describe(served);
  EXPECT_NE(served.err.find("cannot be written"), std::string::npos) << served.err;
  EXPECT_NE(served.err.find("serving it read-only, re-indexing is off"), std::string::npos)
      << served.err;

  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), before);
  EXPECT_EQ(names_in(repo() / ".tarn-wick"), std::set<std::string>{"index.db"});
  // Writable again, so that the temporary folder can be removed.
  fs::permissions(repo(), fs::perms::owner_all);
  fs::permissions(repo() / ".tarn-wick", fs::perms::owner_all);
}

// A full disk: the server answers from the index it cannot write, and one that cannot build an
// index starts without it and leaves no file behind.
TEST_F(StoredIndex, FullDiskServesTheIndexAndLeavesNoStrayFiles) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to limit file sizes";
  index();
  const std::string before = dir_.read("repo/.tarn-wick/index.db");
  const ProcessResult served = serve_on_full_disk();
  EXPECT_EQ(served.exit_code, 0) << describe(served);
  EXPECT_NE(served.out.find(R"("serverInfo":{"name":"tarn-wick")"), std::string::npos)
      << describe(served);
  EXPECT_NE(served.err.find("serving it read-only, re-indexing is off"), std::string::npos)
      << served.err;
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), before);
  for (const char* stray : {"index.db-wal", "index.db-shm", "index.db-journal"}) {
    EXPECT_FALSE(fs::exists(repo() / ".tarn-wick" / stray)) << stray;
  }

  fs::remove_all(repo() / ".tarn-wick");
  fs::create_directories(repo() / ".tarn-wick");
  const ProcessResult unindexed = serve_on_full_disk();
  EXPECT_EQ(unindexed.exit_code, 0) << describe(unindexed);
  EXPECT_NE(unindexed.out.find(R"("serverInfo":{"name":"tarn-wick")"), std::string::npos)
      << describe(unindexed);
  EXPECT_EQ(names_in(repo() / ".tarn-wick"), std::set<std::string>{});
}

// A full disk and an index of other roots only: the server, unable to write the index, cannot
// register this root in it either, and says so after the warning about the read-only index.
TEST_F(StoredIndex, FullDiskIndexOfOtherRootsEndsTheStart) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to limit file sizes";
  index();
  run_sql(db_path(), "INSERT INTO repos (alias, root_path) VALUES ('other', '/elsewhere/other');");
  run_sql(db_path(), "UPDATE repos SET root_path = '/elsewhere/repo' WHERE alias = 'repo';");
  const std::string before = dir_.read("repo/.tarn-wick/index.db");
  const ProcessResult served = serve_on_full_disk();
  EXPECT_EQ(served.exit_code, 1) << describe(served);
  EXPECT_EQ(served.out, "");
  const std::string db = masked(db_path().string());
  const size_t warning =
      masked(served.err)
          .find("WARN tarn_wick_mcp::server: Index database " + db +
                " cannot be written (disk I/O error: File too large (os error 27)): serving it "
                "read-only, re-indexing is off\n");
  const size_t error = masked(served.err)
                           .find("Error: Database error: Index database " + db +
                                 " was built for another repository location and cannot be "
                                 "written; run 'tarn-wick-mcp "
                                 "index' to index this one\n");
  EXPECT_NE(warning, std::string::npos) << served.err;
  EXPECT_NE(error, std::string::npos) << served.err;
  EXPECT_LT(warning, error) << served.err;
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), before);
}

// An index damaged while the server runs (emptied, or garbage written over it) is met by the
// next call that reads it: the server moves it aside, builds it again from the files and answers
// that call with a note saying so. A read of a source file never needs the index.
TEST_F(StoredIndex, DamageWhileServingIsRebuilt) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to drive the server";
  struct Case {
    const char* name;
    const char* damage;
  };
  const Case cases[] = {
      {"emptied", "truncate -s 0 \"$db\""},
      {"garbage after the first page",
       "size=$(stat -c %s \"$db\"); head -c $((size - 4096)) /dev/zero | tr '\\0' Z | "
       "dd of=\"$db\" bs=4096 seek=1 conv=notrunc status=none"},
  };
  // Each request is written once the answer before it is read: the damage comes after the start.
  constexpr std::string_view kScript = R"(
set -e
coproc server { "$0" serve --repo "$1"; }
ask() { printf '%s\n' "$1" >&"${server[1]}"; IFS= read -r answer <&"${server[0]}"; echo "$answer"; }
ask '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}' >/dev/null
db="$1/.tarn-wick/index.db"
)";
  constexpr std::string_view kCalls = R"(
ask '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"smart_read","arguments":{"file":"src/lib.ts"}}}'
ask '{"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"navigate","arguments":{"action":"audit"}}}'
ask '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"navigate","arguments":{"action":"audit"}}}'
exec {server[1]}>&-
wait
)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(repo() / ".tarn-wick");
    dir_.write("repo/.tarn-wick.toml", "watch = false\n");
    index();
    testing::ProcessRequest request;
    request.program = "/bin/bash";
    request.args = {"-c", std::string(kScript) + c.damage + std::string(kCalls), TW_EXECUTABLE,
                    repo().string()};
    request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
    const ProcessResult served = run_process(request);
    ASSERT_EQ(served.exit_code, 0) << describe(served);
    std::vector<std::string> answers;
    std::istringstream lines(served.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    ASSERT_EQ(answers.size(), 3u) << served.out;
    // The first answer after the damage was found says so on its first line, once; every call
    // is answered.
    constexpr std::string_view kNote =
        R"("text":"Note: the index was damaged; it was moved aside and rebuilt.\n)";
    size_t notes = 0;
    for (const std::string& answer : answers) {
      EXPECT_EQ(answer.find("isError"), std::string::npos) << answer;
      if (answer.find("Note:") == std::string::npos) continue;
      ++notes;
      EXPECT_NE(answer.find(kNote), std::string::npos) << answer;
    }
    EXPECT_EQ(notes, 1u) << served.out;
    EXPECT_EQ(answers[2].find("Note:"), std::string::npos) << answers[2];
    EXPECT_NE(answers[0].find("export function alpha"), std::string::npos) << answers[0];
    for (const std::string& audit : {answers[1], answers[2]}) {
      EXPECT_NE(audit.find("Overview\\n2 files, 4 symbols"), std::string::npos) << audit;
    }
    EXPECT_TRUE(fs::exists(repo() / ".tarn-wick/index.db.corrupt"));
    const ProcessResult status = run({"status"});
    ASSERT_EQ(status.exit_code, 0) << describe(status);
    EXPECT_NE(status.out.find("  Files:  2\n"), std::string::npos) << status.out;
  }
}

}  // namespace
}  // namespace tw::cli::console_test
