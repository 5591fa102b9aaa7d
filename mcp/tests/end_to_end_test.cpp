// The built executable run on hostile repositories: nothing outside the temporary folder is read,
// written or deleted, no run hangs or crashes, and the exit status and both streams are right.
#include "tw/store/db.h"
#include "tw/store/test_access.h"
#include "tw/testing/run_process.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fmt/format.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw::cli {
namespace {

namespace fs = std::filesystem;
using testing::count;
using testing::ProcessResult;
using testing::TempRepo;

// Python source of the repository's one file; its function `visible` is the node several tests
// expect to be the only one indexed.
constexpr std::string_view kSource = "def visible():\n    return 1\n";

// A temporary folder holding the repository `repo/`, a neighbour `outside/` that must stay as it
// is, and the home folder of the runs.
class EndToEnd : public ::testing::Test {
 protected:
  // Built before each test: the repository with one source, a neighbouring `outside/` holding
  // exactly two files that expect_outside_unchanged counts, and an empty home folder that run()
  // passes as HOME, so the runs read user-level configuration only from there.
  void SetUp() override {
    dir_.write("repo/src/app.py", kSource);
    dir_.write("outside/id_ed25519", "PRIVATE KEY");
    dir_.write("outside/file", "outside text\n");
    fs::create_directories(dir_.path("home"));
  }

  // Not canonicalised; tests that compare paths printed by the program call fs::canonical(repo())
  // themselves.
  fs::path repo() const { return dir_.path("repo"); }

  // Every run gets the same environment: no colour codes in the streams, HOME inside the temporary
  // folder, XDG_CONFIG_HOME removed, the repository as working folder, and a 60-second limit,
  // after which the result reports `timed_out`.
  ProcessResult run(std::vector<std::string> args) const {
    testing::ProcessRequest request;
    request.program = TW_EXECUTABLE;
    request.args = std::move(args);
    // Under setpriv, the original arguments follow setpriv's own options and the executable path,
    // so the command becomes `setpriv --reuid=nobody ... TW_EXECUTABLE index --repo ...`.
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

  // The `index` subcommand on the fixture's repository; most tests check its exit code and
  // streams, then query the database it wrote.
  ProcessResult index() const { return run({"index", "--repo", repo().string()}); }

  // `target` is stored as given, so a relative target resolves from the link's own folder:
  // `link("../../outside/x.db", "repo/.tarn-wick/index.db")` points two levels above `.tarn-wick`,
  // at `outside/x.db`.
  void link(const std::string& target, std::string_view at) const {
    fs::create_symlink(target, dir_.path(at));
  }

  // Besides the two files' contents, counts the folder's entries so that a file created in
  // `outside/` is caught; tests that add one there themselves (a hard-link name, `stolen.py`) pass
  // 3.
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
    // With no path given, opens the index in the repository's default data folder; tests on other
    // repositories pass their own database.
    Result<Database, DbError> db =
        Database::open(db_path.empty() ? repo() / ".tarn-wick/index.db" : db_path);
    EXPECT_TRUE(db) << db.error();
    // A failed open is already recorded by EXPECT_TRUE; returning no rows makes the caller's
    // comparison fail too instead of dereferencing `db`.
    if (!db) return {};
    Result<Statement, DbError> statement = DatabaseTestAccess::prepare(*db, sql);
    EXPECT_TRUE(statement) << statement.error();
    std::vector<std::string> rows;
    // value_or(false) treats a step that errors like the end of the rows, and a first column that
    // column_text cannot give appears as "?".
    while (statement && statement->step().value_or(false)) {
      rows.push_back(statement->column_text(0).value_or("?"));
    }
    return rows;
  }

  TempRepo dir_;
  // Set only by the read-only database test when it runs as root; it makes run() wrap the
  // executable in setpriv.
  bool as_nobody_ = false;
};

// The trailing "/./" names the same folder another way: the second run must see its one file as
// unchanged, and the repos table must still hold a single row, aliased "repo", with the canonical
// root.
TEST_F(EndToEnd, SecondSpellingOfTheRootRegistersNoSecondRepository) {
  ASSERT_EQ(index().exit_code, 0);
  const ProcessResult again = run({"index", "--repo", repo().string() + "/./"});
  ASSERT_EQ(again.exit_code, 0) << describe(again);
  EXPECT_NE(again.out.find("Files unchanged: 1"), std::string::npos) << again.out;
  EXPECT_EQ(query("SELECT alias || ' ' || root_path FROM repos"),
            std::vector<std::string>{"repo " + fs::canonical(repo()).string()});
}

// Each data_dir leads out of the root: into another application's folder, into another
// repository's data folder, and to an absolute system folder. Each run must warn exactly once,
// fall back to `.tarn-wick`, and leave both planted files as they were.
TEST_F(EndToEnd, DataFolderOutsideTheRootIsRefused) {
  dir_.write("other/app/index.db", "a user's file");
  dir_.write("victim/proj/.tarn-wick/index.db", "another repository's index");
  for (const char* data_dir : {"../other/app", "../victim/proj/.tarn-wick", "/tmp"}) {
    SCOPED_TRACE(data_dir);
    // Rewritten on every pass, so each run reads only the data_dir of its own row.
    dir_.write("repo/.tarn-wick.toml", std::string("data_dir = \"") + data_dir + "\"\n");
    const ProcessResult result = index();
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(count(result.err, "leads outside the repository, using .tarn-wick"), 1u)
        << result.err;
    EXPECT_TRUE(fs::exists(repo() / ".tarn-wick/index.db"));
  }
  EXPECT_EQ(dir_.read("other/app/index.db"), "a user's file");
  EXPECT_EQ(dir_.read("victim/proj/.tarn-wick/index.db"), "another repository's index");
  // A write-ahead log beside the planted file would show that a run had opened it as a database.
  EXPECT_FALSE(fs::exists(dir_.path("other/app/index.db-wal")));
}

TEST_F(EndToEnd, DatabaseFilesThatAreNotOursAreNeverDeleted) {
  // Another application's database inside the repository named as the data folder.
  dir_.write("repo/.tarn-wick.toml", "data_dir = \"appdata\"\n");
  fs::create_directories(repo() / "appdata");
  {
    // The block closes the other program's database before the index run opens the folder.
    Result<Database, DbError> other = Database::open_memory_db(repo() / "appdata/index.db");
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(DatabaseTestAccess::execute_batch(*other, "CREATE TABLE accounts (v TEXT);"));
  }
  // The bytes are kept so that the later comparison proves nothing in the file changed, not just
  // that it still opens.
  const std::string before = dir_.read("repo/appdata/index.db");
  ProcessResult result = index();
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  // rfind(..., 0) returns 0 only when `err` begins with the expected text; the list of tables is
  // open-ended, so its end is checked separately.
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
  // The text that is not a database is kept under `index.db.corrupt` and a new index takes its
  // place, which is why the run still exits 0.
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db.corrupt"), "notes, not a database");
  // The new database and its side files are removed so that the next run finds only the link at
  // `index.db`.
  fs::remove(repo() / ".tarn-wick/index.db");
  fs::remove(repo() / ".tarn-wick/index.db-wal");
  fs::remove(repo() / ".tarn-wick/index.db-shm");
  // The link dangles, because `outside/x.db` does not exist; the entry count of 2 in
  // expect_outside_unchanged catches a run that creates it.
  link("../../outside/x.db", "repo/.tarn-wick/index.db");
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  expect_outside_unchanged();
}

// Three broken data folders in turn, each ending the run with exit 1 and an exact message naming
// the canonical path: a file where the folder goes, a folder where the database goes, and the
// folder as a link.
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
  // The link's target does not exist; the run must refuse the link rather than create the folder
  // behind it, which the check that `victim` is absent shows.
  link("../victim/.tarn-wick", "repo/.tarn-wick");
  result = index();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Error: Data folder " + root +
                            "/.tarn-wick is a link; the index and memory are never kept through "
                            "a link\n");
  EXPECT_FALSE(fs::exists(dir_.path("victim")));
  // Once the cause is gone, the next run works.
  fs::remove(repo() / ".tarn-wick");
  result = index();
  EXPECT_EQ(result.exit_code, 0) << describe(result);
}

// A committed CLAUDE.md that is a link, or shares its file with another name, would make `index`
// write the agent section into git's configuration or create a hook: it is left as it is, with
// one warning, and the run still indexes.
TEST_F(EndToEnd, ClaudeMdIsNeverWrittenThroughALink) {
  // Git's configuration is compared byte for byte after every case, so any text appended through
  // the link shows up.
  constexpr std::string_view kGitConfig = "[core]\n\trepositoryformatversion = 0\n";
  dir_.write("repo/.git/config", kGitConfig);
  dir_.write("repo/AGENTS.md", "# Agents\nBe brief.\n");
  // `hard` picks a hard link instead of a symbolic one; `warning` is the one message expected on
  // stderr for that case.
  struct Case {
    const char* target;
    bool hard;
    std::string_view warning;
  };
  // `.git/hooks/post-checkout` does not exist, so following that link would create a hook, which
  // the check on `.git/hooks` catches; `../outside/id_ed25519` is the only target outside the
  // root, and it gets its own message.
  const Case cases[] = {
      {".git/config", false, "CLAUDE.md: goes through a symbolic link"},
      {".git/hooks/post-checkout", false, "CLAUDE.md: goes through a symbolic link"},
      {"AGENTS.md", false, "CLAUDE.md: goes through a symbolic link"},
      {".git/config", true, "CLAUDE.md: has more than one hard link"},
      {"../outside/id_ed25519", false, "CLAUDE.md: leads outside the repository"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.hard ? " (hard)" : ""));
    // Clears the previous case's link; on the first pass nothing is there, and fs::remove just
    // returns false.
    fs::remove(repo() / "CLAUDE.md");
    if (c.hard) {
      fs::create_hard_link(repo() / c.target, repo() / "CLAUDE.md");
    } else {
      link(c.target, "repo/CLAUDE.md");
    }
    const ProcessResult result = index();
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_NE(result.out.find("Files indexed:"), std::string::npos) << result.out;
    // stdout must not mention the file at all, so the run reports no change to it.
    EXPECT_EQ(result.out.find("CLAUDE.md"), std::string::npos) << result.out;
    EXPECT_EQ(count(result.err, "Warning:"), 1u) << result.err;
    EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
    // The name must survive as it was: still a symbolic link, or, after a hard link, a plain file,
    // for which is_symlink is false.
    EXPECT_EQ(fs::is_symlink(repo() / "CLAUDE.md"), !c.hard);
    EXPECT_EQ(dir_.read("repo/.git/config"), kGitConfig);
    EXPECT_FALSE(fs::exists(repo() / ".git/hooks"));
    EXPECT_EQ(dir_.read("repo/AGENTS.md"), "# Agents\nBe brief.\n");
    expect_outside_unchanged();
  }
}

TEST_F(EndToEnd, SpecialFilesNeitherBlockNorExhaustARun) {
  fs::create_directories(repo() / ".git/info");
  // Every configuration and ignore file the run reads becomes a FIFO; opening a FIFO for reading
  // blocks until a writer appears, so a run that opened any of them would hang instead of
  // finishing.
  const char* names[] = {".tarn-wick.toml", "CLAUDE.md",  ".tarn-wickignore",
                         ".ignore",         ".gitignore", ".git/info/exclude"};
  for (const char* name : names) ASSERT_EQ(::mkfifo((repo() / name).c_str(), 0644), 0) << name;
  ProcessResult result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  // Only the configuration's failure is checked by its message; for the other five, the indexed
  // count shows that the run went on.
  EXPECT_NE(result.err.find("Failed to read .tarn-wick.toml: not a regular file (a FIFO)"),
            std::string::npos)
      << result.err;
  // The spaces match the padded column of the run's summary; the one file is src/app.py.
  EXPECT_NE(result.out.find("Files indexed:   1"), std::string::npos) << result.out;
  for (const char* name : names) fs::remove(repo() / name);
  // Each name then becomes a link to /dev/zero, which never ends, so reading one to its end would
  // never finish.
  for (const char* name : names) link("/dev/zero", std::string("repo/") + name);
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  // Skeletons: a FIFO, a device behind a link, a file larger than any source.
  ASSERT_EQ(::mkfifo((repo() / "pipe.py").c_str(), 0644), 0);
  link("/dev/zero", "repo/zero.py");
  // Both runs must fail with empty stdout; after the loop, `result` holds the zero.py run, whose
  // link leads outside the repository, and that message is checked below.
  for (const char* file : {"pipe.py", "zero.py"}) {
    SCOPED_TRACE(file);
    result = run({"skeleton", file});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_NE(result.err.find("leads outside the repository"), std::string::npos) << result.err;
}

// Three spellings of one file the index treats as secret (direct, through `..`, through a link)
// and one ignored file must all be refused with a "Skipped" reason, so the decision follows the
// file reached rather than the spelling.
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
  // An extra `./` and a doubled slash must lead to the same file, so the output equals the plain
  // spelling's byte for byte.
  EXPECT_EQ(run({"skeleton", "./src//app.py"}).out, plain.out);
}

TEST_F(EndToEnd, InitWritesNothingOutsideTheRoot) {
  // `.gitignore` links to `outside/file`: init must warn once, append nothing through it, and
  // still create the configuration.
  link("../outside/file", "repo/.gitignore");
  ProcessResult result = run({"init", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_EQ(count(result.err, "Warning:"), 1u) << result.err;
  EXPECT_NE(result.err.find(".gitignore: leads outside the repository"), std::string::npos);
  EXPECT_TRUE(fs::exists(repo() / ".tarn-wick.toml"));
  expect_outside_unchanged();

  // The configuration as a dangling link, inside the root or leading out: nothing is created
  // through it, and the run fails as a failed write does.
  for (const char* target : {"config/tw.toml", "../outside/new.toml"}) {
    SCOPED_TRACE(target);
    fs::remove(repo() / ".tarn-wick.toml");
    link(target, "repo/.tarn-wick.toml");
    fs::create_directories(repo() / "config");
    result = run({"init", repo().string()});
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_TRUE(fs::is_symlink(repo() / ".tarn-wick.toml"));
    EXPECT_FALSE(fs::exists(repo() / "config/tw.toml"));
    expect_outside_unchanged();
  }
  // Checked after the loop, so this message comes from the row that leads outside.
  EXPECT_NE(result.err.find(".tarn-wick.toml: leads outside the repository"), std::string::npos)
      << result.err;
}

// The files `init` writes besides the configuration, as links inside the root to git's own files:
// each is left as it is, with a warning, and the run goes on.
TEST_F(EndToEnd, InitNeverWritesThroughALinkInsideTheRoot) {
  // The text is compared after the run, so anything init appended through `.gitignore` would
  // change it.
  constexpr std::string_view kExclude =
      "# git ls-files --others --exclude-from=.git/info/exclude\n";
  dir_.write("repo/.git/info/exclude", kExclude);
  link(".git/info/exclude", "repo/.gitignore");
  link(".git/hooks/post-checkout", "repo/CLAUDE.md");
  const ProcessResult result = run({"init", repo().string()});
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.out.find("Created .tarn-wick.toml"), std::string::npos) << result.out;
  // One warning per link, and the run still exits 0 and creates both the configuration and the
  // data folder.
  EXPECT_EQ(count(result.err, "Warning:"), 2u) << result.err;
  EXPECT_NE(result.err.find(".gitignore: goes through a symbolic link"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("CLAUDE.md: goes through a symbolic link"), std::string::npos)
      << result.err;
  EXPECT_EQ(dir_.read("repo/.git/info/exclude"), kExclude);
  EXPECT_FALSE(fs::exists(repo() / ".git/hooks"));
  EXPECT_TRUE(fs::is_symlink(repo() / ".gitignore"));
  EXPECT_TRUE(fs::is_symlink(repo() / "CLAUDE.md"));
  EXPECT_TRUE(fs::is_directory(repo() / ".tarn-wick"));
}

TEST_F(EndToEnd, InitNeverWritesThroughAHardLink) {
  // The file's other name is `outside/file`; the missing "Added .tarn-wick/ to .gitignore" line
  // and the unchanged outside file show that nothing was appended.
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
  // Links with `.py` names lead to `.env` and `keys/id_rsa`; only src/app.py may be indexed, so
  // the decision follows the file a link leads to rather than the link's own name.
  link(".env", "repo/dotenv_alias.py");
  link("keys/id_rsa", "repo/key_alias.py");
  ASSERT_EQ(index().exit_code, 0);
  EXPECT_EQ(query("SELECT path FROM files ORDER BY path"), std::vector<std::string>{"src/app.py"});
}

// A second name shares the file whatever the read decision says of the first: a file with other
// hard links is left out with one warning per run, and rows stored under its name before it got
// another name go.
TEST_F(EndToEnd, HardLinksAreNeverIndexed) {
  // The same marker sits in both secret files, so its absence from stderr after the second run
  // shows that no message repeats their contents.
  dir_.write("repo/.env", "API_KEY = 'zqxmarker'\n");
  dir_.write("repo/secrets/vault_keys.py", "def vault_key():\n    return 'zqxmarker'\n");
  fs::create_directories(repo() / "py");
  fs::create_hard_link(repo() / ".env", repo() / "py/hard_env.py");
  fs::create_hard_link(repo() / "secrets/vault_keys.py", repo() / "py/hard_vault.py");
  // Three second names: for an env file, for a secret source and for a file outside. Each file now
  // has two links, so each warning reads "(2 links)" and appears exactly once.
  fs::create_hard_link(dir_.path("outside/file"), repo() / "py/outside.py");
  ProcessResult result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_EQ(query("SELECT path FROM files ORDER BY path"), std::vector<std::string>{"src/app.py"});
  // `vault_key` must be unreachable through both names: its first name is a secret file and its
  // second is a hard link.
  EXPECT_TRUE(query("SELECT name FROM nodes WHERE name = 'vault_key'").empty());
  for (const char* name : {"py/hard_env.py", "py/hard_vault.py", "py/outside.py"}) {
    SCOPED_TRACE(name);
    const std::string warning = fmt::format("Skipping hard-linked file (2 links): {}",
                                            (fs::canonical(repo()) / name).string());
    EXPECT_EQ(count(result.err, warning), 1u) << result.err;
  }

  // An indexed file that gets a second name is taken out of the index.
  fs::create_hard_link(repo() / "src/app.py", dir_.path("outside/app_copy.py"));
  result = index();
  ASSERT_EQ(result.exit_code, 0) << describe(result);
  // The rows the first run stored for src/app.py are removed, leaving the files table empty.
  EXPECT_TRUE(query("SELECT path FROM files").empty());
  EXPECT_EQ(result.err.find("zqxmarker"), std::string::npos) << result.err;
  // 3 because app_copy.py was just added to `outside/`.
  expect_outside_unchanged(3);
}

// Git's configuration as git reads it for its excludes file: every row's files (below the row's
// own folder; "$DIR" stands for it) and variables are given to `git check-ignore` and to an index
// run alike, and both must leave out exactly the row's ignored sources.
struct GitConfigCase {
  const char* name;
  // Paths relative to the row's own folder, with their contents; "$DIR" in a content becomes that
  // folder's absolute path.
  std::vector<std::pair<std::string, std::string>> files;
  // Extra variables for both processes, with "$DIR" replaced as well; the request unsets every
  // other variable that git's configuration could come from.
  std::vector<std::pair<std::string, std::string>> env;
  // The sources that git and the index must leave out, in the order of `sources`, since git's
  // output is collected in that order and compared with this list.
  std::vector<std::string> ignored;
  /// Git stops with an error (an include cycle): the index run is compared with `ignored` alone.
  bool git_fails = false;
};

// Replaces each "$DIR" (4 characters) in turn: "$DIR/ignores" with dir "/t/case1" becomes
// "/t/case1/ignores".
std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at = text.find("$DIR"); at != std::string::npos; at = text.find("$DIR", at)) {
    text.replace(at, 4, dir);
  }
  return text;
}

TEST_F(EndToEnd, IgnoresWhatGitIgnoresThroughItsConfiguration) {
  // Git is the reference for every row, so the test cannot run without it.
  if (!fs::exists("/usr/bin/git")) GTEST_SKIP() << "no git";
  const std::vector<std::string> sources = {"a.py", "b.py", "c.py", "d.py", "e.py"};
  const std::string repo_config = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n";
  // Keeps the machine's system-wide git configuration out of the rows that don't test it.
  const std::vector<std::pair<std::string, std::string>> no_system = {{"GIT_CONFIG_NOSYSTEM", "1"}};
  // ~/.gitconfig includes a file that includes the next, `depth` files in all; the last one names
  // the excludes file.
  const auto include_chain = [](int depth) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"home/.gitconfig", "[include]\n\tpath = inc1\n"}, {"home/ignores", "a.py\n"}};
    for (int i = 1; i < depth; ++i) {
      files.emplace_back(fmt::format("home/inc{}", i),
                         fmt::format("[include]\n\tpath = inc{}\n", i + 1));
    }
    files.emplace_back(fmt::format("home/inc{}", depth), "[core]\n\texcludesFile = ~/ignores\n");
    return files;
  };
  // The rows cover where the excludes file is named (includes and their relative paths, their
  // order, the global, system, repository and worktree files), which setting overrides which, and
  // where includes stop: cycles and depth.
  const GitConfigCase cases[] = {
      {"include from ~/.gitconfig",
       {{"home/.gitconfig", "[include]\n\tpath = ~/conf/extra\n"},
        {"home/conf/extra", "[core]\n\texcludesFile = ~/ignores\n"},
        {"home/ignores", "a.py\n"}},
       no_system,
       {"a.py"}},
      {"relative include from the including file's folder",
       {{"home/.gitconfig", "[Include]\n\tPath = conf/extra\n"},
        {"home/conf/extra", "[include]\n\tpath = more\n"},
        {"home/conf/more", "[core]\n\texcludesfile = $DIR/ignores\n"},
        {"ignores", "b.py\n"}},
       no_system,
       {"b.py"}},
      {"an include counts where it stands",
       {{"home/.gitconfig",
         "[core]\n\texcludesFile = ~/first\n[include]\n\tpath = second.cfg\n"
         "[include]\n\tpath = third.cfg\n[core]\n\texcludesFile = ~/last\n"},
        {"home/second.cfg", "[core]\n\texcludesFile = ~/second\n"},
        {"home/third.cfg", "[core]\n\texcludesFile = ~/third\n"},
        {"home/first", "a.py\n"},
        {"home/second", "b.py\n"},
        {"home/third", "c.py\n"},
        {"home/last", "d.py\n"}},
       no_system,
       {"d.py"}},
      {"GIT_CONFIG_GLOBAL replaces ~/.gitconfig and the XDG file",
       {{"home/.gitconfig", "[core]\n\texcludesFile = ~/home_ignores\n"},
        {"home/.config/git/config", "[core]\n\texcludesFile = ~/home_ignores\n"},
        {"home/home_ignores", "a.py\n"},
        {"elsewhere/global", "[include]\n\tpath = parts/core\n"},
        {"elsewhere/parts/core", "[core]\n\texcludesFile = $DIR/elsewhere/ignores\n"},
        {"elsewhere/ignores", "c.py\n"}},
       {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "$DIR/elsewhere/global"}},
       {"c.py"}},
      {"GIT_CONFIG_SYSTEM names the system file",
       {{"system/config", "[core]\n\texcludesFile = $DIR/system/ignores\n"},
        {"system/ignores", "e.py\n"}},
       {{"GIT_CONFIG_SYSTEM", "$DIR/system/config"}},
       {"e.py"}},
      {"the global file overrides the system file",
       {{"system/config", "[core]\n\texcludesFile = $DIR/system/ignores\n"},
        {"system/ignores", "e.py\n"},
        {"home/.gitconfig", "[core]\n\texcludesFile = ~/ignores\n"},
        {"home/ignores", "d.py\n"}},
       {{"GIT_CONFIG_SYSTEM", "$DIR/system/config"}},
       {"d.py"}},
      {"GIT_CONFIG_NOSYSTEM leaves the system file out",
       {{"system/config", "[core]\n\texcludesFile = $DIR/system/ignores\n"},
        {"system/ignores", "e.py\n"},
        {"home/.config/git/ignore", "a.py\n"}},
       {{"GIT_CONFIG_SYSTEM", "$DIR/system/config"}, {"GIT_CONFIG_NOSYSTEM", "true"}},
       {"a.py"}},
      {"the repository's configuration overrides the global one",
       {{"home/.gitconfig", "[core]\n\texcludesFile = ~/ignores\n"},
        {"home/ignores", "d.py\n"},
        {"repo/.git/config", repo_config + "[include]\n\tpath = local.cfg\n"},
        {"repo/.git/local.cfg", "[core]\n\texcludesFile = ~/local_ignores\n"},
        {"home/local_ignores", "b.py\n"}},
       no_system,
       {"b.py"}},
      {"a relative excludes file is read from the top of the working tree",
       {{"home/.gitconfig", "[core]\n\texcludesFile = my_ignores\n"},
        {"repo/my_ignores", "c.py\n"},
        {"home/my_ignores", "a.py\n"}},
       no_system,
       {"c.py"}},
      {"an empty excludes file names none, not the default",
       {{"home/.gitconfig", "[core]\n\texcludesFile =\n"}, {"home/.config/git/ignore", "a.py\n"}},
       no_system,
       {}},
      {"an include cycle ends",
       {{"home/.gitconfig", "[core]\n\texcludesFile = ~/ignores\n[include]\n\tpath = loop_a\n"},
        {"home/loop_a", "[include]\n\tpath = loop_b\n"},
        {"home/loop_b", "[include]\n\tpath = loop_a\n[include]\n\tpath = loop_a\n"},
        {"home/ignores", "e.py\n"}},
       no_system,
       {"e.py"},
       /*git_fails=*/true},
      {"an include ten levels down is followed", include_chain(10), no_system, {"a.py"}},
      {"an include eleven levels down is not",
       include_chain(11),
       no_system,
       {},
       /*git_fails=*/true},
      {"a repository configuration that includes itself",
       {{"repo/.git/config", repo_config +
                                 "[core]\n\texcludesFile = ~/ignores\n[include]\n\tpath = config\n"
                                 "[include]\n\tpath = config\n"},
        {"home/ignores", "b.py\n"}},
       no_system,
       {"b.py"},
       /*git_fails=*/true},
      {"config.worktree read when extensions.worktreeConfig is on",
       {{"repo/.git/config", repo_config + "[extensions]\n\tworktreeConfig = true\n"},
        {"repo/.git/config.worktree", "[core]\n\texcludesFile = ~/ignores\n"},
        {"home/ignores", "c.py\n"}},
       no_system,
       {"c.py"}},
      {"a stale config.worktree left out when extensions.worktreeConfig is off",
       {{"repo/.git/config", repo_config + "[extensions]\n\tworktreeConfig = false\n"},
        {"repo/.git/config.worktree", "[core]\n\texcludesFile = ~/ignores\n"},
        {"home/ignores", "c.py\n"}},
       no_system,
       {}},
  };
  // Each row gets its own folder `case<i>` with a fresh repository, home and files, so no row sees
  // another's configuration.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const GitConfigCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string dir = dir_.path(fmt::format("case{}", i)).string();
    const fs::path repo_dir = fs::path(dir) / "repo";
    for (const std::string& source : sources) {
      dir_.write(fmt::format("case{}/repo/{}", i, source), "def f():\n    pass\n");
    }
    // A config, objects, refs and HEAD are enough for git to take the folder as a repository
    // without running `git init`.
    dir_.write(fmt::format("case{}/repo/.git/config", i), repo_config);
    fs::create_directories(repo_dir / ".git/objects");
    fs::create_directories(repo_dir / ".git/refs");
    dir_.write(fmt::format("case{}/repo/.git/HEAD", i), "ref: refs/heads/main\n");
    fs::create_directories(fs::path(dir) / "home");
    // Written after the default repository files, so a row's `repo/.git/config` replaces the
    // default one.
    for (const auto& [path, text] : c.files) {
      dir_.write(fmt::format("case{}/{}", i, path), with_dir(text, dir));
    }
    testing::ProcessRequest request;
    request.env = {{"NO_COLOR", "1"}, {"HOME", dir + "/home"}};
    for (const auto& [name, value] : c.env) request.env.emplace_back(name, with_dir(value, dir));
    // Unsets every variable from which git reads configuration or the repository's location, so
    // only the row's files and variables decide.
    request.unset_env = {
        "XDG_CONFIG_HOME",       "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
        "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",  "GIT_DIR",           "GIT_WORK_TREE"};
    // Neither program runs from the working tree.
    request.working_dir = fs::path(dir) / "home";

    // `check-ignore` prints each ignored path on its own line and exits 1 when none is ignored, so
    // both 0 and 1 count as success below.
    request.program = "/usr/bin/git";
    request.args = {"-C", repo_dir.string(), "check-ignore"};
    request.args.insert(request.args.end(), sources.begin(), sources.end());
    const ProcessResult git = run_process(request);
    // Git exits 128 on a fatal configuration error; for those rows only the index run is compared
    // with `ignored`.
    if (c.git_fails) {
      EXPECT_EQ(git.exit_code, 128) << describe(git);
    } else {
      ASSERT_TRUE(git.exit_code == 0 || git.exit_code == 1) << describe(git);
      std::vector<std::string> git_ignored;
      for (const std::string& source : sources) {
        if (git.out.find(source + "\n") != std::string::npos) git_ignored.push_back(source);
      }
      EXPECT_EQ(git_ignored, c.ignored) << "git disagrees with the row";
    }

    // The same environment and working folder are reused, so the index run sees exactly the
    // configuration that git saw.
    request.program = TW_EXECUTABLE;
    request.args = {"index", "--repo", repo_dir.string()};
    const ProcessResult indexed = run_process(request);
    ASSERT_EQ(indexed.exit_code, 0) << describe(indexed);
    // The sources minus `ignored`, in `sources` order, which already matches the query's ORDER BY
    // path.
    std::vector<std::string> expected;
    for (const std::string& source : sources) {
      if (std::find(c.ignored.begin(), c.ignored.end(), source) == c.ignored.end()) {
        expected.push_back(source);
      }
    }
    EXPECT_EQ(query("SELECT path FROM files ORDER BY path", repo_dir / ".tarn-wick/index.db"),
              expected);
  }
}

// A linked worktree and a submodule keep `info/exclude` and the configuration away from their
// working tree: the worktree in the common git folder its `commondir` names, the submodule in
// the superproject's `.git/modules/`. Each layout must leave out what git leaves out there.
TEST_F(EndToEnd, EveryGitLayoutIgnoresWhatGitIgnores) {
  if (!fs::exists("/usr/bin/git")) GTEST_SKIP() << "no git";
  testing::ProcessRequest request;
  request.program = "/usr/bin/git";
  // Author and committer identities let the commits succeed without any user configuration;
  // GIT_CONFIG_NOSYSTEM keeps the machine's settings out.
  request.env = {{"NO_COLOR", "1"},
                 {"HOME", dir_.path("home").string()},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_AUTHOR_NAME", "t"},
                 {"GIT_AUTHOR_EMAIL", "t@t"},
                 {"GIT_COMMITTER_NAME", "t"},
                 {"GIT_COMMITTER_EMAIL", "t@t"}};
  request.unset_env = {"XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_DIR", "GIT_WORK_TREE",
                       "GIT_COMMON_DIR"};
  request.working_dir = dir_.path("home");
  // Runs git in `at` through `-C`, resetting `request.program` first, because `request` is shared
  // with the direct check-ignore run below.
  const auto git = [&](const fs::path& at, std::vector<std::string> args) {
    request.program = "/usr/bin/git";
    request.args = {"-C", at.string()};
    request.args.insert(request.args.end(), args.begin(), args.end());
    return run_process(request);
  };
  // Like `git`, but expects exit 0 and returns stdout; used for every step that must succeed.
  const auto git_ok = [&](const fs::path& at, std::vector<std::string> args) {
    const ProcessResult result = git(at, std::move(args));
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    return result.out;
  };
  dir_.write("sub_origin/lib.py", kSource);
  // The main repository and the submodule's origin each get one commit, which `worktree add` and
  // `submodule add` need in order to check something out.
  for (const fs::path& at : {repo(), dir_.path("sub_origin")}) {
    git_ok(at, {"init", "-q"});
    git_ok(at, {"add", "."});
    git_ok(at, {"commit", "-q", "-m", "first"});
  }
  // Two linked worktrees; extensions.worktreeConfig is turned on after them so that the second can
  // hold a configuration of its own.
  git_ok(repo(), {"worktree", "add", "-q", dir_.path("worktree").string()});
  git_ok(repo(), {"worktree", "add", "-q", dir_.path("worktree_config").string()});
  git_ok(repo(), {"config", "extensions.worktreeConfig", "true"});
  // protocol.file.allow=always lets git clone the submodule from a local path, which it otherwise
  // refuses.
  git_ok(repo(), {"-c", "protocol.file.allow=always", "submodule", "add", "-q",
                  dir_.path("sub_origin").string(), "sub"});

  const std::vector<std::string> sources = {"by_config.py", "by_exclude.py", "kept.py"};
  struct Layout {
    const char* name;
    fs::path top;
    /// The files of its top folder an index run keeps: `kept.py` and what git tracks there.
    std::vector<std::string> indexed;
    /// Where `git config` sets the excludes file.
    const char* scope = "--local";
  };
  // Only the submodule tracks a file at its top, lib.py from its origin; the main checkout's
  // app.py is under src/, which the `NOT LIKE '%/%'` filter leaves out.
  const Layout layouts[] = {{"main checkout", repo(), {"kept.py"}},
                            {"linked worktree", dir_.path("worktree"), {"kept.py"}},
                            {"linked worktree, its own configuration",
                             dir_.path("worktree_config"),
                             {"kept.py"},
                             "--worktree"},
                            {"submodule", repo() / "sub", {"kept.py", "lib.py"}}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    for (const std::string& source : sources) {
      dir_.write(fs::relative(layout.top / source, dir_.root()).string(), kSource);
    }
    // rev-parse prints the common git folder followed by a newline, which is stripped; a relative
    // answer is taken against `layout.top`, where git ran.
    fs::path common = git_ok(layout.top, {"rev-parse", "--git-common-dir"});
    while (!common.empty() && common.native().back() == '\n') {
      common = common.native().substr(0, common.native().size() - 1);
    }
    if (common.is_relative()) common = layout.top / common;
    // Each layout gets its own excludes file listing by_config.py, and the common folder's
    // info/exclude lists by_exclude.py, so each of those two files is ignored by one mechanism and
    // kept.py by none.
    const std::string excludes = dir_.path(std::string("excludes_") + layout.name).string();
    dir_.write(fs::relative(excludes, dir_.root()).string(), "by_config.py\n");
    dir_.write(fs::relative(common / "info/exclude", dir_.root()).string(), "by_exclude.py\n");
    // Clears any excludes file set earlier at repository level, since linked worktrees share the
    // main checkout's configuration; the exit code is not checked because unsetting an absent key
    // makes git fail.
    git(layout.top, {"config", "--local", "--unset-all", "core.excludesFile"});
    // For the worktree with its own configuration, `--worktree` writes the setting there instead
    // of into the shared file.
    git_ok(layout.top, {"config", layout.scope, "core.excludesFile", excludes});

    // Git itself is the reference.
    request.args = {"-C", layout.top.string(), "check-ignore"};
    request.args.insert(request.args.end(), sources.begin(), sources.end());
    // Git must ignore exactly these two files, which confirms the layout is set up before the
    // index run is judged.
    EXPECT_EQ(run_process(request).out, "by_config.py\nby_exclude.py\n");

    const ProcessResult indexed = run({"index", "--repo", layout.top.string()});
    ASSERT_EQ(indexed.exit_code, 0) << describe(indexed);
    // Only files at the layout's top are compared, so the submodule's contents and folders such as
    // src/ stay out of the list.
    EXPECT_EQ(query("SELECT path FROM files WHERE path NOT LIKE '%/%' ORDER BY path",
                    layout.top / ".tarn-wick/index.db"),
              layout.indexed);
    for (const std::string& source : sources) {
      SCOPED_TRACE(source);
      // kept.py must give a skeleton; each ignored file must be refused with empty stdout and the
      // "ignored" reason.
      const ProcessResult skeleton = run({"skeleton", source, "--repo", layout.top.string()});
      if (source == "kept.py") {
        EXPECT_EQ(skeleton.exit_code, 0) << describe(skeleton);
        continue;
      }
      EXPECT_EQ(skeleton.exit_code, 1) << describe(skeleton);
      EXPECT_EQ(skeleton.out, "");
      EXPECT_NE(skeleton.err.find("Skipped " + source + ": ignored"), std::string::npos)
          << skeleton.err;
    }
  }
}

TEST_F(EndToEnd, ReadOnlyDatabaseLeavesNothingThatBlocksTheNextRunOnceFixed) {
  // Root passes every permission check, so as root the runs drop to an ordinary user through
  // setpriv, and every entry of the temporary folder is handed over with lchown.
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
  // The `-wal` and `-shm` side files are removed so that the database file alone carries the
  // state, and its read-only mode is what the next run meets.
  fs::remove(fs::path(db).replace_extension("db-wal"));
  fs::remove(fs::path(db).replace_extension("db-shm"));
  fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A new source gives the next run rows to write, which the read-only file refuses.
  dir_.write("repo/src/more.py", "def more():\n    pass\n");
  if (as_nobody_) {
    ASSERT_EQ(::lchown((repo() / "src/more.py").c_str(), 65534, 65534), 0);
  }
  ProcessResult result = index();
  EXPECT_EQ(result.exit_code, 1) << describe(result);
  // Giving the owner write permission back must be enough: whatever the failed run left behind
  // must not stop the next run from indexing more.py, the one new file.
  fs::permissions(db, fs::perms::owner_write, fs::perm_options::add);
  result = index();
  EXPECT_EQ(result.exit_code, 0) << describe(result);
  EXPECT_NE(result.out.find("Files indexed:   1"), std::string::npos) << result.out;
}

// A repository's own configuration cannot lift the ceiling on one file's size, which keeps the
// memory of indexing any one file bounded: asked for no limit (or for more), files up to the
// ceiling are indexed and a larger one is skipped and named.
TEST_F(EndToEnd, RepositoryCannotLiftTheFileSizeCeiling) {
  constexpr size_t kCeiling = 2'000'000;
  // Comment lines up to `bytes`, then one function.
  const auto source = [](size_t bytes, std::string_view name) {
    const std::string tail = fmt::format("export function {}() {{}}\n", name);
    const std::string line = "// " + std::string(76, 'c') + "\n";
    std::string text;
    while (text.size() + line.size() + tail.size() <= bytes) text += line;
    text += std::string(bytes - text.size() - tail.size() - 1, '/') + "\n" + tail;
    return text;
  };
  dir_.write("repo/src/below.ts", source(kCeiling - 1, "below"));
  dir_.write("repo/src/at.ts", source(kCeiling, "at"));
  dir_.write("repo/src/above.ts", source(kCeiling + 1, "above"));
  // Both no limit (0) and a limit far above the ceiling must still cap at it; the data folder is
  // removed each time so that every file is indexed anew.
  for (const char* asked : {"max_file_size = 0\n", "max_file_size = 100000000\n"}) {
    SCOPED_TRACE(asked);
    dir_.write("repo/.tarn-wick.toml", asked);
    fs::remove_all(repo() / ".tarn-wick");
    const ProcessResult result = index();
    ASSERT_EQ(result.exit_code, 0) << describe(result);
    // `at`, of exactly the ceiling's size, is kept along with `below` and the fixture's `visible`;
    // `above`, one byte larger, is missing.
    EXPECT_EQ(query("SELECT name FROM nodes WHERE kind = 'function' ORDER BY name"),
              (std::vector<std::string>{"at", "below", "visible"}));
    EXPECT_NE(result.err.find(fmt::format("Skipping oversized file ({} bytes): {}", kCeiling + 1,
                                          (fs::canonical(repo()) / "src/above.ts").string())),
              std::string::npos)
        << result.err;
  }
}

// A source file swapped, while runs go on, between a regular file, a link to a file outside, a
// FIFO and a file far above max_file_size: no run hangs or fails, and nothing but the regular
// file's text is ever indexed.
TEST_F(EndToEnd, SwappedSourceFiles) {
  dir_.write("repo/.tarn-wick.toml", "max_file_size = 1024\n");
  dir_.write("outside/stolen.py", "def stolen():\n    pass\n");
  // `big` carries over a mebibyte of `#` after its function, far above the 1024-byte limit set
  // just above.
  dir_.write("repo/.swap/big", "def grown():\n    pass\n" + std::string(1 << 20, '#'));
  dir_.write("repo/.swap/plain", std::string(kSource));
  link("../../outside/stolen.py", "repo/.swap/out");
  ASSERT_EQ(::mkfifo((repo() / ".swap/fifo").c_str(), 0644), 0);
  const fs::path target = repo() / "src/app.py";
  std::atomic<bool> stop{false};
  // Swaps app.py among four kinds in turn (a link outside, a FIFO, an oversized file, the plain
  // source): each is copied to `staged`, a link as a link, then renamed over the target, which
  // replaces it in one step.
  std::thread swapper([&] {
    const char* kinds[] = {"out", "fifo", "big", "plain"};
    for (size_t i = 0; !stop.load(); ++i) {
      const fs::path from = repo() / ".swap" / kinds[i % 4];
      const fs::path staged = repo() / ".swap/staged";
      std::error_code ignored;
      fs::copy(from, staged, fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
               ignored);
      // A FIFO is recreated with mkfifo rather than copied.
      if (kinds[i % 4] == std::string_view("fifo")) {
        fs::remove(staged, ignored);
        ::mkfifo(staged.c_str(), 0644);
      }
      ::rename(staged.c_str(), target.c_str());
    }
  });
  // Twelve runs while the swaps go on; each must exit 0 within the run's timeout, whatever kind of
  // file it met.
  for (int round = 0; round < 12; ++round) {
    const ProcessResult result = index();
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_FALSE(result.timed_out);
  }
  stop = true;
  swapper.join();
  // Only `visible` may be in the index; `stolen` and `grown` must never appear, whichever kind the
  // last run read.
  const std::vector<std::string> names = query("SELECT name FROM nodes ORDER BY name");
  for (const std::string& name : names) EXPECT_EQ(name, "visible");
  EXPECT_EQ(dir_.read("outside/stolen.py"), "def stolen():\n    pass\n");
  // 3 because stolen.py was added to `outside/` at the start.
  expect_outside_unchanged(3);
}

}  // namespace
}  // namespace tw::cli
