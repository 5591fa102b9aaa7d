// The built executable run on hostile repositories: nothing outside the temporary folder is read,
// written or deleted, no run hangs or crashes, and the exit status and both streams are right.
#include "tw/store/db.h"
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tw::cli {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::TempRepo;

constexpr std::string_view kSource = "def visible():\n    return 1\n";

// A temporary folder holding the repository `repo/`, a neighbour `outside/` that must stay as it
// is, and the home folder of the runs.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repo/src/app.py", kSource);
    dir_.write("outside/id_ed25519", "PRIVATE KEY");
    dir_.write("outside/file", "outside text\n");
    fs::create_directories(dir_.path("home"));
  }

  fs::path repo() const { return dir_.path("repo"); }

  ProcessResult run(std::vector<std::string> args) const {
    testing::ProcessRequest request;
    request.program = TW_EXECUTABLE;
    request.args = std::move(args);
    if (as_nobody_) {
      // Root passes every permission check: run as an ordinary user instead.
      request.args.insert(request.args.begin(),
                          {"--reuid=nobody", "--regid=nogroup", "--clear-groups", TW_EXECUTABLE});
      request.program = "/usr/bin/setpriv";
    }
    request.env = {{"NO_COLOR", "1"}, {"HOME", dir_.path("home").string()}};
    request.unset_env = {"XDG_CONFIG_HOME"};
    request.working_dir = repo();
    request.timeout = std::chrono::seconds(60);
    return run_process(request);
  }

  ProcessResult index() const { return run({"index", "--repo", repo().string()}); }

  void link(const std::string& target, std::string_view at) const {
    fs::create_symlink(target, dir_.path(at));
  }

  void expect_outside_unchanged(size_t expected_entries = 2) const {
    EXPECT_EQ(dir_.read("outside/id_ed25519"), "PRIVATE KEY");
    EXPECT_EQ(dir_.read("outside/file"), "outside text\n");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path("outside"))) {
      ++entries;
    }
    EXPECT_EQ(entries, expected_entries);
  }

  // The first column of every row of a query on the repository's index.
  std::vector<std::string> query(const std::string& sql,
                                 const fs::path& db_path = fs::path()) const {
    Result<Database, DbError> db =
        Database::open(db_path.empty() ? repo() / ".tarn-wick/index.db" : db_path);
    EXPECT_TRUE(db) << db.error();
    if (!db) return {};
    Result<Statement, DbError> statement = db->prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    std::vector<std::string> rows;
    while (statement && statement->step().value_or(false)) {
      rows.push_back(statement->column_text(0).value_or("?"));
    }
    return rows;
  }

  TempRepo dir_;
  bool as_nobody_ = false;
};

size_t count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string_view::npos;
       pos = text.find(part, pos + 1)) {
    ++n;
  }
  return n;
}

TEST_F(EndToEnd, SecondSpellingOfTheRootRegistersNoSecondRepository) {
  ASSERT_EQ(index().exit_code, 0);
  const ProcessResult again = run({"index", "--repo", repo().string() + "/./"});
  ASSERT_EQ(again.exit_code, 0) << describe(again);
  EXPECT_NE(again.out.find("Files unchanged: 1"), std::string::npos) << again.out;
  EXPECT_EQ(query("SELECT alias || ' ' || root_path FROM repos"),
            std::vector<std::string>{"repo " + fs::canonical(repo()).string()});
}

TEST_F(EndToEnd, DataFolderOutsideTheRootIsRefused) {
  dir_.write("other/app/index.db", "a user's file");
  dir_.write("victim/proj/.tarn-wick/index.db", "another repository's index");
  for (const char* data_dir : {"../other/app", "../victim/proj/.tarn-wick", "/tmp"}) {
    SCOPED_TRACE(data_dir);
    dir_.write("repo/.tarn-wick.toml", std::string("data_dir = \"") + data_dir + "\"\n");
    const ProcessResult result = index();
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(count(result.err, "leads outside the repository, using .tarn-wick"), 1u)
        << result.err;
    EXPECT_TRUE(fs::exists(repo() / ".tarn-wick/index.db"));
  }
  EXPECT_EQ(dir_.read("other/app/index.db"), "a user's file");
  EXPECT_EQ(dir_.read("victim/proj/.tarn-wick/index.db"), "another repository's index");
  EXPECT_FALSE(fs::exists(dir_.path("other/app/index.db-wal")));
}

TEST_F(EndToEnd, DatabaseFilesThatAreNotOursAreNeverDeleted) {
  // Another application's database inside the repository named as the data folder.
  dir_.write("repo/.tarn-wick.toml", "data_dir = \"appdata\"\n");
  fs::create_directories(repo() / "appdata");
  {
    Result<Database, DbError> other = Database::open_memory_db(repo() / "appdata/index.db");
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(other->execute_batch("CREATE TABLE accounts (v TEXT);"));
  }
  const std::string before = dir_.read("repo/appdata/index.db");
  ProcessResult result = index();
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_EQ(result.err.rfind("Error: " + (fs::canonical(repo()) / "appdata/index.db").string() +
                                 " is a database of another program (tables accounts, ",
                             0),
            0u)
      << result.err;
  EXPECT_TRUE(result.err.ends_with("); it was left unchanged\n")) << result.err;
  EXPECT_EQ(dir_.read("repo/appdata/index.db"), before);
  EXPECT_FALSE(fs::exists(repo() / "appdata/index.db-wal"));

  // A file that is not a database is moved aside; a link at the database's name too.
  fs::remove(repo() / ".tarn-wick.toml");
  dir_.write("repo/.tarn-wick/index.db", "notes, not a database");
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db.corrupt"), "notes, not a database");
  fs::remove(repo() / ".tarn-wick/index.db");
  fs::remove(repo() / ".tarn-wick/index.db-wal");
  fs::remove(repo() / ".tarn-wick/index.db-shm");
  link("../../outside/x.db", "repo/.tarn-wick/index.db");
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  expect_outside_unchanged();
}

TEST_F(EndToEnd, DataFolderErrorsNameThePath) {
  const std::string root = fs::canonical(repo()).string();
  dir_.write("repo/.tarn-wick", "a file where the data folder goes");
  ProcessResult result = index();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Error: Cannot create data folder " + root +
                            "/.tarn-wick: Not a directory (os error 20)\n");
  fs::remove(repo() / ".tarn-wick");
  fs::create_directories(repo() / ".tarn-wick/index.db");
  result = index();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "Error: " + root + "/.tarn-wick/index.db is a folder, not a database file\n");
  fs::remove_all(repo() / ".tarn-wick");
  link("../victim/.tarn-wick", "repo/.tarn-wick");
  result = index();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find(".tarn-wick: leads outside the repository"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(dir_.path("victim")));
  // Once the cause is gone, the next run works.
  fs::remove(repo() / ".tarn-wick");
  result = index();
  EXPECT_EQ(result.exit_code, 0) << describe(result);
}

TEST_F(EndToEnd, ClaudeMdLinks) {
  // A link inside the root: its target gets the section and the link stays.
  dir_.write("repo/AGENTS.md", "# Agents\nBe brief.\n");
  ::chmod(dir_.path("repo/AGENTS.md").c_str(), 0640);
  link("AGENTS.md", "repo/CLAUDE.md");
  ProcessResult result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.out.find("Added TarnWick instructions to CLAUDE.md\n"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(repo() / "CLAUDE.md"));
  EXPECT_NE(dir_.read("repo/AGENTS.md").find("<!-- tarn-wick:auto -->"), std::string::npos);
  EXPECT_EQ(fs::status(repo() / "AGENTS.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A link leading out (a private key): read nowhere, written nowhere, one warning.
  fs::remove(repo() / "CLAUDE.md");
  link("../outside/id_ed25519", "repo/CLAUDE.md");
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_EQ(count(result.err, "Warning:"), 1u) << result.err;
  EXPECT_NE(result.err.find("CLAUDE.md: leads outside the repository"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(repo() / "CLAUDE.md"));
  expect_outside_unchanged();
}

TEST_F(EndToEnd, SpecialFilesNeitherBlockNorExhaustARun) {
  fs::create_directories(repo() / ".git/info");
  const char* names[] = {".tarn-wick.toml", "CLAUDE.md",  ".tarn-wickignore",
                         ".ignore",         ".gitignore", ".git/info/exclude"};
  for (const char* name : names) ASSERT_EQ(::mkfifo((repo() / name).c_str(), 0644), 0) << name;
  ProcessResult result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.err.find("Failed to read .tarn-wick.toml: not a regular file (a FIFO)"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("Files indexed:   1"), std::string::npos) << result.out;
  for (const char* name : names) fs::remove(repo() / name);
  for (const char* name : names) link("/dev/zero", std::string("repo/") + name);
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  // Skeletons: a FIFO, a device behind a link, a file larger than any source.
  ASSERT_EQ(::mkfifo((repo() / "pipe.py").c_str(), 0644), 0);
  link("/dev/zero", "repo/zero.py");
  for (const char* file : {"pipe.py", "zero.py"}) {
    SCOPED_TRACE(file);
    result = run({"skeleton", file});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_NE(result.err.find("leads outside the repository"), std::string::npos) << result.err;
}

TEST_F(EndToEnd, SkeletonReadsNoFileTheIndexLeavesOut) {
  dir_.write("repo/secrets/vault.py", "def vault():\n    return 'zqxmarker'\n");
  dir_.write("repo/.ignore", "scratch/\n");
  dir_.write("repo/scratch/draft.py", "def draft():\n    return 'zqxmarker'\n");
  link("secrets/vault.py", "repo/alias.py");
  for (const char* file : {"secrets/vault.py", "./src/../secrets/vault.py", "alias.py"}) {
    SCOPED_TRACE(file);
    const ProcessResult result = run({"skeleton", file});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(std::string("Skipped ") + file + ": secret file"), std::string::npos)
        << result.err;
  }
  const ProcessResult result = run({"skeleton", "scratch/draft.py"});
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_NE(result.err.find("Skipped scratch/draft.py: ignored"), std::string::npos) << result.err;
  const ProcessResult plain = run({"skeleton", "src/app.py"});
  EXPECT_NE(plain.out.find("def visible"), std::string::npos) << describe(plain);
  EXPECT_EQ(run({"skeleton", "./src//app.py"}).out, plain.out);
}

TEST_F(EndToEnd, InitWritesNothingOutsideTheRoot) {
  link("../outside/file", "repo/.gitignore");
  ProcessResult result = run({"init", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_EQ(count(result.err, "Warning:"), 1u) << result.err;
  EXPECT_NE(result.err.find(".gitignore: leads outside the repository"), std::string::npos);
  EXPECT_TRUE(fs::exists(repo() / ".tarn-wick.toml"));
  expect_outside_unchanged();

  // The configuration as a dangling link: inside the root its target is written, leading out it
  // is refused.
  fs::remove(repo() / ".tarn-wick.toml");
  link("config/tw.toml", "repo/.tarn-wick.toml");
  fs::create_directories(repo() / "config");
  result = run({"init", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_TRUE(fs::is_symlink(repo() / ".tarn-wick.toml"));
  EXPECT_NE(dir_.read("repo/config/tw.toml").find("max_context_tokens"), std::string::npos);
  fs::remove(repo() / ".tarn-wick.toml");
  link("../outside/new.toml", "repo/.tarn-wick.toml");
  result = run({"init", repo().string()});
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  EXPECT_NE(result.err.find(".tarn-wick.toml: leads outside the repository"), std::string::npos);
  expect_outside_unchanged();
}

TEST_F(EndToEnd, InitNeverWritesThroughAHardLink) {
  fs::create_hard_link(dir_.path("outside/file"), repo() / ".gitignore");
  const ProcessResult result = run({"init", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.err.find(".gitignore: has more than one hard link"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("Added .tarn-wick/ to .gitignore"), std::string::npos);
  expect_outside_unchanged();
}

TEST_F(EndToEnd, SecretsBehindAnInnocentName) {
  dir_.write("repo/.env", "API_KEY = 'x'\n");
  dir_.write("repo/keys/id_rsa", "def leaked():\n    pass\n");
  link(".env", "repo/dotenv_alias.py");
  link("keys/id_rsa", "repo/key_alias.py");
  ASSERT_EQ(index().exit_code, 0);
  EXPECT_EQ(query("SELECT path FROM files ORDER BY path"), std::vector<std::string>{"src/app.py"});
}

TEST_F(EndToEnd, ReadOnlyDatabaseLeavesNothingThatBlocksTheNextRunOnceFixed) {
  if (::geteuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) {
      GTEST_SKIP() << "no setpriv to drop root";
    }
    as_nobody_ = true;
    ::chmod(dir_.root().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(dir_.root())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(index().exit_code, 0);
  const fs::path db = repo() / ".tarn-wick/index.db";
  fs::remove(fs::path(db).replace_extension("db-wal"));
  fs::remove(fs::path(db).replace_extension("db-shm"));
  fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  dir_.write("repo/src/more.py", "def more():\n    pass\n");
  if (as_nobody_) {
    ASSERT_EQ(::lchown((repo() / "src/more.py").c_str(), 65534, 65534), 0);
  }
  ProcessResult result = index();
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  fs::permissions(db, fs::perms::owner_write, fs::perm_options::add);
  result = index();
  EXPECT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.out.find("Files indexed:   1"), std::string::npos) << result.out;
}

// A source file swapped, while runs go on, between a regular file, a link to a file outside, a
// FIFO and a file far above max_file_size: no run hangs or fails, and nothing but the regular
// file's text is ever indexed.
TEST_F(EndToEnd, SwappedSourceFiles) {
  dir_.write("repo/.tarn-wick.toml", "max_file_size = 1024\n");
  dir_.write("outside/stolen.py", "def stolen():\n    pass\n");
  dir_.write("repo/.swap/big", "def grown():\n    pass\n" + std::string(1 << 20, '#'));
  dir_.write("repo/.swap/plain", std::string(kSource));
  link("../../outside/stolen.py", "repo/.swap/out");
  ASSERT_EQ(::mkfifo((repo() / ".swap/fifo").c_str(), 0644), 0);
  const fs::path target = repo() / "src/app.py";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const char* kinds[] = {"out", "fifo", "big", "plain"};
    for (size_t i = 0; !stop.load(); ++i) {
      const fs::path from = repo() / ".swap" / kinds[i % 4];
      const fs::path staged = repo() / ".swap/staged";
      std::error_code ignored;
      fs::copy(from, staged, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
               ignored);
      if (kinds[i % 4] == std::string_view("fifo")) {
        fs::remove(staged, ignored);
        ::mkfifo(staged.c_str(), 0644);
      }
      ::rename(staged.c_str(), target.c_str());
    }
  });
  for (int round = 0; round < 12; ++round) {
    const ProcessResult result = index();
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_FALSE(result.timed_out);
  }
  stop = true;
  swapper.join();
  const std::vector<std::string> names = query("SELECT name FROM nodes ORDER BY name");
  for (const std::string& name : names) EXPECT_EQ(name, "visible");
  EXPECT_EQ(dir_.read("outside/stolen.py"), "def stolen():\n    pass\n");
  expect_outside_unchanged(3);
}

}  // namespace
}  // namespace tw::cli
