// The index and its data folder as a running server finds them between two requests: removed,
// replaced by a folder, a link or a file, cut, shrunk by another writer's VACUUM, damaged where a
// rebuild cannot write, and a start where no index can be made or used. The built executable is
// served with requests written one at a time, so that the test changes the files in between.
#include "tw/store/db.h"
#include "tw/store/statement.h"
#include "tw/store/test_access.h"
#include "tw/testing/serving_process.h"
#include "tw/testing/unprivileged.h"

#include "console_fixture.h"
#include "serving_fixture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tw::cli::console_test {
namespace {

using testing::count;

constexpr std::string_view kRebuiltNote =
    R"("text":"Note: the index was damaged; it was moved aside and rebuilt.\n)";
constexpr std::string_view kReplacedNote =
    R"("text":"Note: the index was removed or replaced; it was rebuilt at its path.\n)";
constexpr std::string_view kNotRebuiltNote =
    R"("text":"Note: the index was damaged and could not be rebuilt ()";

std::string call(int id, std::string_view tool, std::string_view arguments) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
      id, tool, arguments);
}

constexpr std::string_view kSave = R"({"action":"save","content":"keep this observation"})";
constexpr std::string_view kFind = R"({"action":"search","content":"observation"})";

// Runs statements on an index through the store, as another program beside the server would.
void run_sql(const fs::path& db_path, const std::string& sql) {
  Result<Database, DbError> db = Database::open(db_path);
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(DatabaseTestAccess::execute_batch(*db, sql)) << sql;
}

// The observations memory.db holds.
int64_t observation_count(const fs::path& memory_db) {
  Result<Database, DbError> db = Database::open_memory_db(memory_db);
  EXPECT_TRUE(db) << db.error();
  if (!db) return -1;
  auto statement = DatabaseTestAccess::prepare(*db, "SELECT count(*) FROM observations");
  EXPECT_TRUE(statement) << statement.error();
  EXPECT_TRUE(statement->step().value_or(false));
  return statement->column_int64(0).value_or(-1);
}

// The status of what stands at `path`, a link not followed; none when nothing does.
std::optional<struct stat> file_status(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// The names in `folder` that start with `prefix`, sorted.
std::vector<std::string> files_named(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// How many locks (POSIX, flock or OFD) the process `pid` holds on the file at `path`, by the
// kernel's table: "1: POSIX  ADVISORY  READ 4242 08:01:1234567 128 128".
int locks_held(pid_t pid, const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  std::ifstream table("/proc/locks");
  const std::string inode = ":" + std::to_string(info.st_ino);
  int held = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, holder, file;
    fields >> number >> kind;
    if (kind == "->") fields >> kind;  // a waiter, listed under the lock it waits for
    fields >> mode >> access >> holder >> file;
    if (holder == std::to_string(pid) && file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0) {
      ++held;
    }
  }
  return held;
}

class ServedIndex : public ServingConsole {
 protected:
  void SetUp() override {
    ServingConsole::SetUp();
    dir_.write("repo/src/lib.ts", kTwoFileLib);
    dir_.write("repo/src/main.ts", kTwoFileMain);
  }

  fs::path data_dir() const { return repo() / ".tarn-wick"; }
  fs::path db_path() const { return data_dir() / "index.db"; }

  // A server in the repository, initialised; `program` and `args` run it (as another user, say).
  std::unique_ptr<testing::ServingProcess> start(fs::path program = TW_EXECUTABLE,
                                                 std::vector<std::string> args = {}) const {
    args.insert(args.end(), {"serve", "--repo", repo().string()});
    return serve(program, args);
  }

  // What a new session finds in the memory with `remember search`.
  std::string recalled() const {
    auto server = start();
    std::string found = ask(*server, call(1, "remember", kFind));
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
    return found;
  }
};

// The index or its data folder removed or replaced while the server runs: before the next request
// the server finds that the path no longer names the file it has open, moves aside what stands
// there, rebuilds the index at its path, opens memory.db again there and says so. An observation
// it reports as saved is in memory.db at its path for the next session, and no stale log is left.
TEST_F(ServedIndex, RemovedOrReplacedIndexIsRebuiltAtItsPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> change;
  };
  const Case cases[] = {
      {"data folder removed", [](const fs::path& data) { fs::remove_all(data); }},
      {"index removed", [](const fs::path& data) { fs::remove(data / "index.db"); }},
      {"index replaced by a folder",
       [](const fs::path& data) {
         fs::remove(data / "index.db");
         fs::create_directories(data / "index.db/inside");
       }},
      {"index replaced by a link",
       [](const fs::path& data) {
         fs::remove(data / "index.db");
         fs::create_symlink("../src/lib.ts", data / "index.db");
       }},
      {"index replaced by another index",
       [](const fs::path& data) {
         fs::copy_file(data / "index.db", data / "copy.db");
         fs::rename(data / "copy.db", data / "index.db");
       }},
      {"data folder replaced by a file",
       [](const fs::path& data) {
         fs::remove_all(data);
         std::ofstream(data) << "not a folder";
       }},
  };
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    fs::remove_all(repo() / ".tarn-wick.corrupt");
    index();
    auto server = start();
    c.change(data_dir());
    const std::string saved = ask(*server, call(1, "remember", kSave));
    EXPECT_NE(saved.find(std::string(kReplacedNote) + "Observation saved (id: 1,"),
              std::string::npos)
        << saved;
    const std::string found = ask(*server, call(2, "search", R"({"query":"alpha"})"));
    EXPECT_NE(found.find("`alpha`"), std::string::npos) << found;
    EXPECT_EQ(found.find("Note:"), std::string::npos) << found;
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");

    EXPECT_TRUE(fs::is_regular_file(db_path()));
    for (const char* stray : {"index.db-wal", "index.db-shm"}) {
      EXPECT_FALSE(fs::exists(data_dir() / stray)) << stray;
    }
    EXPECT_NE(recalled().find("keep this observation"), std::string::npos);
    const ProcessResult status = run({"status"});
    ASSERT_EQ(status.exit_code, 0) << describe(status);
    EXPECT_NE(status.out.find("  Files:  2\n"), std::string::npos) << status.out;
  }
}

// Another writer's VACUUM makes the index file smaller with every page still in it: the server
// goes on serving it, and keeps its lock on the file (without it, another process closing its
// connection would take itself for the last one and delete the log and shared memory the server
// still uses). A file cut shorter than the pages its header counts is rebuilt, and the server
// holds its lock on the new file.
TEST_F(ServedIndex, ShrunkFileIsRebuiltOnlyWhenCut) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& db)> shrink;
    bool rebuilt;
  };
  const Case cases[] = {
      {"VACUUM beside the server",
       [](const fs::path& db) { run_sql(db, "VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"); }, false},
      {"cut to its first pages", [](const fs::path& db) { fs::resize_file(db, 8192); }, true},
  };
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    index();
    // Free pages that a VACUUM gives back.
    run_sql(db_path(),
            "INSERT INTO repos (alias, root_path) VALUES ('big', hex(zeroblob(400000))); "
            "DELETE FROM repos WHERE alias = 'big'; PRAGMA wal_checkpoint(TRUNCATE);");
    const uintmax_t before = fs::file_size(db_path());
    auto server = start();
    ASSERT_NE(ask(*server, call(1, "search", R"({"query":"alpha"})")).find("`alpha`"),
              std::string::npos);
    ASSERT_GE(locks_held(server->pid(), db_path()), 1);
    c.shrink(db_path());
    ASSERT_LT(fs::file_size(db_path()), before);
    const std::string found = ask(*server, call(2, "search", R"({"query":"alpha"})"));
    EXPECT_NE(found.find("`alpha`"), std::string::npos) << found;
    EXPECT_GE(locks_held(server->pid(), db_path()), 1);
    EXPECT_EQ(found.find(kRebuiltNote) != std::string::npos, c.rebuilt) << found;
    EXPECT_EQ(fs::exists(data_dir() / "index.db.corrupt"), c.rebuilt);
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
  }
}

// The first row of a statement on the index at `db_path`, read as a read command reads it; "" when
// the file cannot be opened so.
std::string first_row(const fs::path& db_path, std::string_view sql) {
  Result<Database, DbError> db = Database::open_existing(db_path);
  if (!db) return "";
  Result<Statement, DbError> statement = DatabaseTestAccess::prepare(*db, sql);
  if (!statement || !statement->step().value_or(false)) return "";
  return statement->column_text(0).value_or("");
}

// Zeroes the last `count` pages of the index at `db_path`: where an index run writes the
// full-text index's data last.
void zero_last_pages(const fs::path& db_path, int64_t count) {
  const int64_t page_size =
      std::stoll(first_row(db_path, "SELECT CAST(page_size AS TEXT) FROM pragma_page_size"));
  const auto size = static_cast<int64_t>(fs::file_size(db_path));
  ASSERT_GT(size, count * page_size);
  std::fstream file(db_path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(size - count * page_size);
  const std::string zeros(static_cast<size_t>(count * page_size), '\0');
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  ASSERT_TRUE(file.good());
}

// Damage in the full-text index is met by one search, on the console or by a tool, and never
// answered from the fallback as if the index were sound: the console's search fails naming the
// damage and marks the file, so that the next index run repairs it; the server rebuilds it at
// once. Either way the file is sound afterwards and the search finds the symbol again.
TEST_F(ServedIndex, FullTextDamageIsRepairedAfterOneSearch) {
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  // Enough words that the full-text data fills pages of its own past its root.
  for (int i = 1; i <= 40; ++i) {
    dir_.write(
        fmt::format("repo/src/f{}.ts", i),
        fmt::format("export function delta{0}(x: number): number {{\n  return x + {0};\n}}\n"
                    "export class Epsilon{0} {{ zeta(): number {{ return delta{0}(1); }} }}\n",
                    i));
  }
  for (const bool by_tool : {false, true}) {
    SCOPED_TRACE(by_tool ? "tool" : "console");
    fs::remove_all(data_dir());
    fs::remove_all(data_dir().string() + ".corrupt");
    index();
    ASSERT_EQ(first_row(db_path(), "PRAGMA integrity_check"), "ok");
    zero_last_pages(db_path(), 3);
    ASSERT_NE(first_row(db_path(), "PRAGMA integrity_check"), "ok");
    if (by_tool) {
      auto server = start();
      const std::string found =
          ask(*server, call(1, "context", R"({"task":"how does beta double a number"})"));
      EXPECT_NE(found.find(kRebuiltNote), std::string::npos) << found;
      EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
    } else {
      const ProcessResult searched = run({"search", "double the number"});
      EXPECT_EQ(searched.exit_code, 1) << describe(searched);
      EXPECT_EQ(searched.out, "");
      EXPECT_EQ(masked(searched.err),
                "Error: Index database <DIR>/repo/.tarn-wick/index.db is damaged; run "
                "'tarn-wick-mcp index' to rebuild it\n\nCaused by:\n    Database error: Failed to "
                "search the index: database disk image is malformed\n")
          << searched.err;
      index();
    }
    EXPECT_EQ(first_row(db_path(), "PRAGMA integrity_check"), "ok");
    const ProcessResult again = run({"search", "beta"});
    EXPECT_EQ(again.exit_code, 0) << describe(again);
    EXPECT_NE(again.out.find("beta"), std::string::npos) << again.out;
  }
}

// A server started while another process holds the index's write lock, or the whole file (as a
// VACUUM or a program in exclusive locking mode does), waits for that writer past the busy
// timeout, says so, and answers nothing meanwhile; once the lock is let go it serves the index. It
// never falls back to serving without an index for the session, nor ends for a lock.
TEST_F(ServedIndex, StartWaitsForAnotherWritersLock) {
  struct Case {
    const char* name;
    const char* hold;
  };
  const Case cases[] = {
      {"write lock", "BEGIN IMMEDIATE;"},
      {"whole file", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; PRAGMA user_version = 7;"},
  };
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  index();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Database> writer;
    {
      Result<Database, DbError> opened = Database::open(db_path());
      ASSERT_TRUE(opened) << opened.error();
      writer.emplace(std::move(*opened));
    }
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(*writer, c.hold));
    fs::remove(dir_.path("serve.err"));
    testing::ServingProcess server(TW_EXECUTABLE, {"serve", "--repo", repo().string()},
                                   dir_.path("serve.err"));
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"));
    constexpr std::string_view kWaiting = "Waiting for another writer of";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dir_.read("serve.err").find(kWaiting) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(dir_.read("serve.err").find(kWaiting), std::string::npos) << dir_.read("serve.err");
    EXPECT_FALSE(server.read_line(std::chrono::milliseconds(300)));
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(*writer, "COMMIT;"));
    writer.reset();
    const std::optional<std::string> initialized = server.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(initialized) << dir_.read("serve.err");
    EXPECT_NE(initialized->find(R"("protocolVersion")"), std::string::npos) << *initialized;
    const std::string found = ask(server, call(1, "search", R"({"query":"alpha"})"));
    EXPECT_NE(found.find("`alpha`"), std::string::npos) << found;
    EXPECT_EQ(found.find("isError"), std::string::npos) << found;
    EXPECT_EQ(found.find("Note:"), std::string::npos) << found;
    EXPECT_EQ(server.finish(), 0) << dir_.read("serve.err");
  }
}

// Damage that "tools/list" meets (its counts read every file row) is answered before the next
// call runs: that call runs once, and a saved observation is stored once.
TEST_F(ServedIndex, DamageMetByToolListRunsTheNextCallOnce) {
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  index();
  auto server = start();
  run_sql(db_path(), "UPDATE files SET line_count = 'many';");
  const std::string listed = ask(*server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_NE(listed.find(R"("tools":)"), std::string::npos) << listed;
  const std::string saved = ask(*server, call(2, "remember", kSave));
  EXPECT_NE(saved.find(std::string(kRebuiltNote) + "Observation saved (id: 1,"), std::string::npos)
      << saved;
  EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
  EXPECT_EQ(observation_count(data_dir() / "memory.db"), 1);
}

// Reports cached before damage met while serving are dropped with the rebuilt index: an audit
// asked before counts, after the rebuild, the file added meanwhile.
TEST_F(ServedIndex, RebuildDropsCachedReports) {
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  index();
  auto server = start();
  const std::string before = ask(*server, call(1, "navigate", R"({"action":"audit"})"));
  EXPECT_NE(before.find("Overview\\n2 files"), std::string::npos) << before;
  dir_.write("repo/src/extra.ts", "export function delta(): number {\n  return 4;\n}\n");
  fs::resize_file(db_path(), 0);
  const std::string after = ask(*server, call(2, "navigate", R"({"action":"audit"})"));
  EXPECT_NE(after.find(kRebuiltNote), std::string::npos) << after;
  EXPECT_NE(after.find("Overview\\n3 files"), std::string::npos) << after;
  EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
}

// A rebuild that cannot write (the server's file size limit set to 0 from outside) leaves the
// server answering, and every answer says the index could not be rebuilt; once it can write
// again, the rebuild is tried again after an answer (never before one) and the answers catch up.
// A sound index another `index` run put in place meanwhile is opened as it stands, never moved
// aside: the cut file alone was.
TEST_F(ServedIndex, FailedRebuildIsSaidAndTriedAgain) {
  dir_.write("repo/.tarn-wick.toml", "watch = false\nwatch_debounce_ms = 100\n");
  index();
  auto server = start();
  const auto set_file_size_limit = [&](rlim_t limit) {
    const rlimit value{limit, RLIM_INFINITY};
    return ::prlimit(server->pid(), RLIMIT_FSIZE, &value, nullptr) == 0;
  };
  if (!set_file_size_limit(0)) {
    GTEST_SKIP() << "cannot set the server's file size limit: " << std::strerror(errno);
  }
  dir_.write("repo/src/extra.ts", "export function delta(): number {\n  return 4;\n}\n");
  fs::resize_file(db_path(), 0);
  int id = 1;
  for (int round = 0; round < 2; ++round) {
    const std::string failed = ask(*server, call(id++, "search", R"({"query":"alpha"})"));
    EXPECT_NE(failed.find(kNotRebuiltNote), std::string::npos) << failed;
  }
  const std::string read = ask(*server, call(id++, "smart_read", R"({"file":"src/lib.ts"})"));
  EXPECT_NE(read.find(kNotRebuiltNote), std::string::npos) << read;
  EXPECT_NE(read.find("export function alpha"), std::string::npos) << read;

  index();
  const std::optional<struct stat> written = file_status(db_path());
  ASSERT_TRUE(written);
  ASSERT_TRUE(set_file_size_limit(RLIM_INFINITY));
  // Longer than the delay before the next try: a try run before the answer would show in it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string waiting = ask(*server, call(id++, "search", R"({"query":"alpha"})"));
  EXPECT_NE(waiting.find(kNotRebuiltNote), std::string::npos) << waiting;
  std::string rebuilt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rebuilt.find(kRebuiltNote) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    rebuilt = ask(*server, call(id++, "search", R"({"query":"delta"})"));
  }
  EXPECT_NE(rebuilt.find(kRebuiltNote), std::string::npos) << rebuilt;
  EXPECT_NE(rebuilt.find("`delta`"), std::string::npos) << rebuilt;
  const std::string after = ask(*server, call(id++, "search", R"({"query":"alpha"})"));
  EXPECT_NE(after.find("`alpha`"), std::string::npos) << after;
  EXPECT_EQ(after.find("Note:"), std::string::npos) << after;
  EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
  const std::optional<struct stat> served = file_status(db_path());
  ASSERT_TRUE(served);
  EXPECT_EQ(served->st_ino, written->st_ino) << "the index another run wrote was replaced";
  EXPECT_EQ(files_named(data_dir(), "index.db.corrupt"),
            std::vector<std::string>{"index.db.corrupt"});
}

// Where the index or its data folder should be stands something of the wrong kind, or no index
// can be made or used: the server starts all the same. What stands in the way is moved aside and
// the index built; where none can be used, files are read and memory kept, and every tool that
// needs the index says why it cannot answer. Another program's database is left as it is.
TEST_F(ServedIndex, ServeStartsWhateverTheDataFolderHolds) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> setup;
    /// Empty when the index is built; otherwise how the index tools' answer starts.
    std::string refusal;
  };
  const std::string db = (fs::canonical(repo()) / ".tarn-wick/index.db").string();
  const Case cases[] = {
      {"index is a folder", [](const fs::path& data) { fs::create_directories(data / "index.db"); },
       ""},
      {"log is a folder",
       [](const fs::path& data) { fs::create_directories(data / "index.db-wal"); }, ""},
      {"data folder is a file", [](const fs::path& data) { std::ofstream(data) << "x"; }, ""},
      {"data folder is a FIFO", [](const fs::path& data) { ::mkfifo(data.c_str(), 0644); }, ""},
      {"another program's database",
       [](const fs::path& data) {
         fs::create_directories(data);
         {
           Result<Database, DbError> other = Database::open_memory_db(data / "other.db");
           ASSERT_TRUE(other) << other.error();
           ASSERT_TRUE(DatabaseTestAccess::execute_batch(
               *other, "PRAGMA journal_mode = DELETE; CREATE TABLE ledger (amount INTEGER);"));
         }
         fs::rename(data / "other.db", data / "index.db");
       },
       "The index cannot be used: " + db + " is a database of another program (tables ledger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    c.setup(data_dir());
    const std::string before = c.refusal.empty() ? "" : dir_.read("repo/.tarn-wick/index.db");
    auto server = start();
    const std::string read = ask(*server, call(1, "smart_read", R"({"file":"src/lib.ts"})"));
    EXPECT_NE(read.find("export function alpha"), std::string::npos) << read;
    const std::string found = ask(*server, call(2, "search", R"({"query":"alpha"})"));
    const std::string saved = ask(*server, call(3, "remember", kSave));
    EXPECT_NE(saved.find("Observation saved"), std::string::npos) << saved;
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
    if (c.refusal.empty()) {
      EXPECT_NE(found.find("`alpha`"), std::string::npos) << found;
      EXPECT_TRUE(fs::is_regular_file(db_path()));
      continue;
    }
    EXPECT_NE(found.find(R"("text":")" + c.refusal), std::string::npos) << found;
    EXPECT_NE(found.find(R"(; it was left unchanged. Only smart_read, get_skeleton and remember )"
                         R"(answer until the server starts with an index.","type":"text"}],)"
                         R"("isError":true)"),
              std::string::npos)
        << found;
    EXPECT_TRUE(dir_.read("repo/.tarn-wick/index.db") == before) << "the database was changed";
  }
}

// No index and a disk that is full (a file size limit of 0), or a repository the user cannot
// write (as root, whom permissions do not stop, the user "nobody"): the server starts, reads files
// and keeps this session's memory, and the index tools say why they cannot answer.
TEST_F(ServedIndex, ServeStartsWhereNoIndexCanBeMade) {
  const std::string root = fs::canonical(repo()).string();
  struct Case {
    const char* name;
    std::string refusal;
  };
  const Case cases[] = {
      {"full disk",
       "The index cannot be used: " + root +
           "/.tarn-wick/index.db: disk I/O error: File too large (os error 27). Only smart_read, "
           "get_skeleton and remember answer until the server starts with an index."},
      {"read-only repository",
       "The index cannot be used: Cannot create data folder " + root +
           "/.tarn-wick: Permission denied (os error 13). Only smart_read, get_skeleton and "
           "remember answer until the server starts with an index."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    fs::path program = "/bin/bash";
    std::vector<std::string> args;
    if (std::string_view(c.name) == "full disk") {
      if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "bash is needed to limit file sizes";
      args = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", TW_EXECUTABLE};
    } else if (::geteuid() == 0) {
      if (::access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "running as root without /usr/bin/setpriv: cannot drop to an unprivileged "
                        "user, whom a read-only folder stops";
      }
      program = "/usr/bin/setpriv";
      args = {fmt::format("--reuid={}", testing::kUnprivilegedId),
              fmt::format("--regid={}", testing::kUnprivilegedId), "--clear-groups", TW_EXECUTABLE};
      testing::give_to_unprivileged(dir_.root());
      fs::permissions(repo(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    } else {
      program = TW_EXECUTABLE;
      fs::permissions(repo(), fs::perms::owner_write, fs::perm_options::remove);
    }
    auto server = start(program, args);
    const std::string read = ask(*server, call(1, "smart_read", R"({"file":"src/lib.ts"})"));
    EXPECT_NE(read.find("export function alpha"), std::string::npos) << read;
    for (const char* tool : {"search", "status"}) {
      const std::string refused = ask(*server, call(2, tool, R"({"query":"alpha"})"));
      EXPECT_NE(refused.find(R"("text":")" + c.refusal + R"(","type":"text"}],"isError":true)"),
                std::string::npos)
          << refused;
    }
    const std::string saved = ask(*server, call(3, "remember", kSave));
    EXPECT_NE(saved.find("Observation saved"), std::string::npos) << saved;
    const std::string recalled = ask(*server, call(4, "remember", kFind));
    EXPECT_NE(recalled.find("keep this observation"), std::string::npos) << recalled;
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
    EXPECT_FALSE(fs::exists(db_path()));
    fs::permissions(repo(), fs::perms::owner_write, fs::perm_options::add);
  }
}

// Damage found while every name the damaged file, or its log, could be moved to is taken: the
// move fails, and nothing that stands at the path is opened, neither the damaged file nor a new
// one beside its log; answers say the index could not be rebuilt. Each try waits twice as long as
// the one before (100 ms, 200 ms, 400 ms ...), so that a rebuild that keeps failing does not run
// a full build every debounce interval. Once a name is free, a later try moves what is left of
// the damaged file there and rebuilds the index.
TEST_F(ServedIndex, FailedMoveAsideOpensNothingAndTriesAgainLessOften) {
  struct Case {
    const char* name;
    /// The names taken: this, then this with ".1" to ".99".
    const char* taken;
  };
  const Case cases[] = {{"names of the index taken", "index.db.corrupt"},
                        {"names of its log taken", "index.db-wal.corrupt"}};
  dir_.write("repo/.tarn-wick.toml", "watch = false\nwatch_debounce_ms = 100\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    fs::remove(dir_.path("serve.err"));
    index();
    const std::string last = fmt::format("{}.99", c.taken);
    std::ofstream(data_dir() / c.taken) << "taken";
    for (int n = 1; n < 100; ++n) {
      std::ofstream(data_dir() / fmt::format("{}.{}", c.taken, n)) << "taken";
    }
    auto server = start();
    run_sql(db_path(), "UPDATE files SET line_count = 'many';");
    const std::string listed = ask(*server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    EXPECT_NE(listed.find(R"("tools":)"), std::string::npos) << listed;
    const auto started = std::chrono::steady_clock::now();
    int id = 2;
    for (int round = 0; round < 20; ++round) {
      const std::string answer = ask(*server, call(id++, "search", R"({"query":"alpha"})"));
      EXPECT_NE(answer.find(kNotRebuiltNote), std::string::npos) << answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    const size_t tries = count(dir_.read("serve.err"), "Retrying the rebuild of the index");
    EXPECT_GE(tries, 1u) << dir_.read("serve.err");
    EXPECT_LE(tries, static_cast<size_t>(std::log2(elapsed_ms / 100 + 1)) + 1)
        << "over " << elapsed_ms << " ms\n"
        << dir_.read("serve.err");
    EXPECT_EQ(dir_.read("repo/.tarn-wick/" + last), "taken");

    fs::remove(data_dir() / last);
    std::string rebuilt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (rebuilt.find(kRebuiltNote) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      rebuilt = ask(*server, call(id++, "search", R"({"query":"alpha"})"));
    }
    EXPECT_NE(rebuilt.find(kRebuiltNote), std::string::npos) << rebuilt;
    EXPECT_NE(rebuilt.find("`alpha`"), std::string::npos) << rebuilt;
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
    EXPECT_NE(dir_.read("repo/.tarn-wick/" + last), "taken");
  }
}

// memory.db replaced by a folder while serving: `remember` says memory is unavailable; once the
// folder is gone, a later request opens memory again, and what it saves is recalled by the next
// session.
TEST_F(ServedIndex, MemoryComesBackAfterItWasAFolder) {
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  index();
  auto server = start();
  const fs::path memory = data_dir() / "memory.db";
  fs::remove(memory);
  fs::create_directories(memory / "inside");
  const std::string refused =
      ask(*server, call(1, "remember", R"({"action":"save","content":"lost note"})"));
  EXPECT_NE(refused.find("is a folder"), std::string::npos) << refused;
  fs::remove_all(memory);
  const std::string saved = ask(*server, call(2, "remember", kSave));
  EXPECT_NE(saved.find("Observation saved"), std::string::npos) << saved;
  EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
  EXPECT_NE(recalled().find("keep this observation"), std::string::npos);
}

// memory.db and its log moved aside and a copy put in its place while serving, the index served for
// writing or read-only: the server opens memory.db again at its path, and does not go on writing
// into the file moved aside, so that the next session recalls what this one saved after the change.
TEST_F(ServedIndex, ReplacedMemoryKeepsWhatIsSavedAfter) {
  struct Case {
    const char* name;
    bool read_only;
  };
  const Case cases[] = {{"index served for writing", false}, {"index served read-only", true}};
  dir_.write("repo/.tarn-wick.toml", "watch = false\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    index();
    fs::path program = TW_EXECUTABLE;
    std::vector<std::string> args;
    if (c.read_only) {
      if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
          GTEST_SKIP() << "running as root without /usr/bin/setpriv: cannot drop to an "
                          "unprivileged user, whom a read-only file stops";
        }
        program = "/usr/bin/setpriv";
        args = {fmt::format("--reuid={}", testing::kUnprivilegedId),
                fmt::format("--regid={}", testing::kUnprivilegedId), "--clear-groups",
                TW_EXECUTABLE};
        testing::give_to_unprivileged(dir_.root());
      }
      fs::permissions(db_path(),
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    auto server = start(program, args);
    const std::string before =
        ask(*server, call(1, "remember", R"({"action":"save","content":"first note"})"));
    EXPECT_NE(before.find("Observation saved"), std::string::npos) << before;
    // The session's files moved aside and a copy of the database put in its place, as a backup
    // is put back.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      fs::rename(data_dir() / fmt::format("memory.db{}", suffix),
                 data_dir() / fmt::format("memory.db{}.moved", suffix));
    }
    fs::copy_file(data_dir() / "memory.db.moved", data_dir() / "memory.db");
    testing::give_to_unprivileged(data_dir());
    const std::string saved = ask(*server, call(2, "remember", kSave));
    EXPECT_NE(saved.find("Observation saved"), std::string::npos) << saved;
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
    fs::permissions(db_path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NE(recalled().find("keep this observation"), std::string::npos)
        << dir_.read("serve.err");
  }
}

}  // namespace
}  // namespace tw::cli::console_test
