// An index the program cannot write, as the built executable meets it: a read-only index file in a
// folder the user may write, and a full disk. A full disk is made by a file size limit (a write
// past it fails with "File too large" as one on a full disk fails with "No space left on device"),
// which every machine allows, unlike mounting a small file system. The index is read and served
// as it stands, what cannot be written is rolled back and said, and nothing is left beside it.
#include "tw/testing/serving_process.h"
#include "tw/testing/unprivileged.h"

#include "console_fixture.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tw::cli::console_test {
namespace {

using testing::count;

// Read tools and their arguments, each answered from the index or the sources.
struct ToolCall {
  const char* name;
  const char* arguments;
};
constexpr ToolCall kReadTools[] = {
    {"search", R"({"query":"alpha"})"},
    {"context", R"({"task":"how does alpha compute its result"})"},
    {"navigate", R"({"action":"impact","symbol":"beta"})"},
    {"status", "{}"},
    {"find_duplicates", "{}"},
    {"get_skeleton", R"({"files":["src/lib.ts"]})"},
    {"smart_read", R"({"file":"src/main.ts"})"},
};

// "initialize", then one call of each read tool, one request a line.
std::string read_tool_requests() {
  std::string input = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"
                      "\n";
  int id = 1;
  for (const ToolCall& call : kReadTools) {
    input += fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})"
        "\n",
        id++, call.name, call.arguments);
  }
  return input;
}

class UnwritableIndex : public Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    dir_.write("repo/src/lib.ts", kTwoFileLib);
    dir_.write("repo/src/main.ts", kTwoFileMain);
  }

  fs::path data_dir() const { return repo() / ".tarn-wick"; }

  // The log, shared-memory and journal files beside the index that stand now.
  std::set<std::string> companions() const {
    std::set<std::string> found;
    for (const char* name : {"index.db-wal", "index.db-shm", "index.db-journal"}) {
      if (fs::exists(data_dir() / name)) found.insert(name);
    }
    return found;
  }

  // The executable in the repository, on a "disk" where no file may grow past `limit_kib` KiB.
  // The limit's signal keeps its default action: the program itself must turn it into an error.
  ProcessResult run_limited(unsigned limit_kib, std::vector<std::string> args,
                            std::string input = "") const {
    testing::ProcessRequest request;
    request.program = "/bin/bash";
    request.args = {"-c", fmt::format("ulimit -f {}; exec \"$0\" \"$@\"", limit_kib),
                    TW_EXECUTABLE};
    request.args.insert(request.args.end(), args.begin(), args.end());
    request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
    request.working_dir = repo();
    request.stdin_text = std::move(input);
    return run_process(request);
  }

  // Searches for "delta" until an answer holds `wanted` (the watcher reports an edit within the
  // deadline); that answer, or none.
  static std::optional<std::string> search_until(testing::ServingProcess& server, int& id,
                                                 std::string_view wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string request = fmt::format(
          R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"search","arguments":{{"query":"delta"}}}}}})",
          id++);
      if (!server.send(request)) return std::nullopt;
      std::optional<std::string> reply = server.read_line(std::chrono::seconds(60));
      if (!reply || reply->find(wanted) != std::string::npos) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // Every read tool answered, none failing.
  static void expect_read_tools_answered(std::string_view out, const std::string& context) {
    std::vector<size_t> unanswered;
    for (size_t id = 0; id <= std::size(kReadTools); ++id) {
      if (out.find(fmt::format(R"("id":{},"result")", id)) == std::string::npos) {
        unanswered.push_back(id);
      }
    }
    EXPECT_EQ(unanswered, std::vector<size_t>{}) << context;
    EXPECT_EQ(out.find(R"("isError":true)"), std::string::npos) << out;
  }
};

// As an ordinary user (as root, whom permissions do not stop, the user "nobody"): an index file of
// mode 444 in a data folder the user may write is served as it stands, with one warning that it
// cannot be refreshed; every read tool answers, and once a source changes the answers say that
// the index is behind and why. No log or shared-memory file is left beside the index.
TEST_F(UnwritableIndex, ReadOnlyIndexFileIsServedAsItStands) {
  dir_.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  index();
  fs::path program = TW_EXECUTABLE;
  std::vector<std::string> args;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root without /usr/bin/setpriv: cannot drop to an unprivileged "
                      "user, whom a read-only file stops";
    }
    program = "/usr/bin/setpriv";
    args = {fmt::format("--reuid={}", testing::kUnprivilegedId),
            fmt::format("--regid={}", testing::kUnprivilegedId), "--clear-groups", TW_EXECUTABLE};
    testing::give_to_unprivileged(dir_.root());
  }
  args.insert(args.end(), {"serve", "--repo", repo().string()});
  fs::permissions(data_dir() / "index.db",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = dir_.read("repo/.tarn-wick/index.db");

  testing::ServingProcess server(program, args, dir_.path("serve.err"));
  ASSERT_TRUE(server.started());
  std::string answers;
  const std::string requests = read_tool_requests();
  for (size_t start = 0, end; (end = requests.find('\n', start)) != std::string::npos;
       start = end + 1) {
    ASSERT_TRUE(server.send(requests.substr(start, end - start)));
    const std::optional<std::string> reply = server.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(reply) << dir_.read("serve.err");
    answers += *reply + "\n";
  }
  expect_read_tools_answered(answers, dir_.read("serve.err"));
  EXPECT_EQ(answers.find("Note:"), std::string::npos) << answers;

  dir_.write("repo/src/more.ts", "export function delta(): number {\n  return gamma();\n}\n");
  int id = 100;
  const std::optional<std::string> behind =
      search_until(server, id, "Note: the index is behind the files");
  ASSERT_TRUE(behind) << "no answer says the index is behind";
  EXPECT_NE(behind->find("Note: the index is behind the files: it cannot be written (attempt to "
                         "write a readonly database); re-index pending.\\n"),
            std::string::npos)
      << *behind;
  EXPECT_EQ(server.finish(), 0) << dir_.read("serve.err");
  EXPECT_EQ(count(masked(dir_.read("serve.err")),
                  "WARN tarn_wick_mcp::server: Index database <DIR>/repo/.tarn-wick/index.db "
                  "cannot be written (attempt to write a readonly database): serving it "
                  "read-only, re-indexing is off\n"),
            1u)
      << dir_.read("serve.err");
  EXPECT_EQ(companions(), std::set<std::string>{});
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), before);
}

// Regression: a server started on an index it cannot refresh (a read-only file, as an ordinary
// user; a disk too full to open it for writing), after a source changed, compares the files with
// the index as a start-up run would and starts every answer with the note that the index is
// behind, and why. Unchanged sources get no note (`ReadOnlyIndexFileIsServedAsItStands`).
TEST_F(UnwritableIndex, Regression_ServerThatCannotRefreshSaysTheIndexIsBehind) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "/bin/bash is needed to limit file sizes";
  struct Case {
    const char* name;
    const char* reason;
    bool read_only_file;
  };
  const Case cases[] = {
      {"read-only index file", "attempt to write a readonly database", true},
      {"full disk", "disk I/O error: File too large (os error 27)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_dir());
    fs::remove(repo() / "src/more.ts");
    index();
    dir_.write("repo/src/more.ts", "export function delta(): number {\n  return gamma();\n}\n");
    ProcessResult served;
    if (c.read_only_file) {
      fs::permissions(data_dir() / "index.db",
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      testing::ProcessRequest request;
      request.program = TW_EXECUTABLE;
      if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
          GTEST_SKIP() << "running as root without /usr/bin/setpriv: cannot drop to an "
                          "unprivileged user, whom a read-only file stops";
        }
        testing::give_to_unprivileged(dir_.root());
        request.program = "/usr/bin/setpriv";
        request.args = {fmt::format("--reuid={}", testing::kUnprivilegedId),
                        fmt::format("--regid={}", testing::kUnprivilegedId), "--clear-groups",
                        TW_EXECUTABLE};
      }
      request.args.insert(request.args.end(), {"serve", "--repo", repo().string()});
      request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
      request.stdin_text = read_tool_requests();
      served = run_process(request);
    } else {
      served = run_limited(16, {"serve"}, read_tool_requests());
    }
    EXPECT_EQ(served.exit_code, 0) << describe(served);
    expect_read_tools_answered(served.out, describe(served));
    EXPECT_NE(served.err.find("serving it read-only, re-indexing is off"), std::string::npos)
        << served.err;
    EXPECT_EQ(count(served.out,
                    fmt::format(R"("text":"Note: the index is behind the files: it cannot be )"
                                R"(written ({}); re-index pending.\n)",
                                c.reason)),
              std::size(kReadTools))
        << served.out;
    EXPECT_EQ(companions(), std::set<std::string>{});
  }
}

// A disk that fills: `index` fails with the system's reason and leaves no partial index, log or
// shared-memory file; the commands that read, and the server, answer from the index as it stands.
// 16 KiB leaves room for a part of the shared-memory index (32 KiB) but not all of it; 40 KiB
// room for a part of a first index's schema.
TEST_F(UnwritableIndex, FullDiskIndexFailsWithTheReasonAndReadsAnswer) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "/bin/bash is needed to limit file sizes";
  const ProcessResult first = run_limited(40, {"index"});
  EXPECT_EQ(first.exit_code, 1) << describe(first);
  EXPECT_NE(first.err.find("File too large"), std::string::npos) << describe(first);
  EXPECT_FALSE(fs::exists(data_dir() / "index.db"));
  EXPECT_EQ(companions(), std::set<std::string>{});

  index();
  const std::string before = dir_.read("repo/.tarn-wick/index.db");
  dir_.write("repo/src/more.ts", "export function delta(): number {\n  return gamma();\n}\n");

  const ProcessResult indexed = run_limited(16, {"index"});
  EXPECT_EQ(indexed.exit_code, 1) << describe(indexed);
  EXPECT_EQ(indexed.term_signal, 0) << describe(indexed);
  EXPECT_NE(indexed.err.find("File too large"), std::string::npos) << describe(indexed);
  EXPECT_EQ(companions(), std::set<std::string>{});

  struct Read {
    std::vector<std::string> args;
    const char* answer;
  };
  const Read reads[] = {
      {{"status"}, "  Files:  2\n"},
      {{"search", "alpha"}, "alpha"},
      {{"trace", "gamma", "beta"}, "Tracing: main::gamma -> lib::beta"},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.args.front());
    const ProcessResult result = run_limited(16, read.args);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_NE(result.out.find(read.answer), std::string::npos) << describe(result);
  }

  const ProcessResult served = run_limited(16, {"serve"}, read_tool_requests());
  EXPECT_EQ(served.exit_code, 0) << describe(served);
  expect_read_tools_answered(served.out, describe(served));
  EXPECT_NE(served.err.find("serving it read-only, re-indexing is off"), std::string::npos)
      << served.err;
  EXPECT_EQ(companions(), std::set<std::string>{});
  EXPECT_EQ(dir_.read("repo/.tarn-wick/index.db"), before);
}

// A real full disk where the machine lets a test make one (root, allowed to make a mount namespace
// and mount in it): the data folder moved onto a small tmpfs that is then filled, in a mount
// namespace of the run's own, so that nothing outlives it. `index` fails with the system's reason,
// the server answers every read tool from the index as it stands, and the data folder keeps only
// what it held.
TEST_F(UnwritableIndex, RealFullDiskFailsIndexAndServesTheIndex) {
  if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "mounting a small file system needs root and /usr/bin/unshare; the full disk "
                    "is shown with a file size limit instead";
  }
  index();
  dir_.write("repo/src/more.ts", "export function delta(): number {\n  return gamma();\n}\n");
  constexpr std::string_view kScript = R"sh(d=.tarn-wick
keep=$(mktemp -d) && cp -a "$d/." "$keep/" || exit 1
mount -t tmpfs -o size=512k tmpfs "$d" || exit 77
cp -a "$keep/." "$d/" && rm -rf "$keep" || exit 1
head -c 1048576 /dev/zero >"$d/fill" 2>/dev/null
"$0" index </dev/null >/dev/null
echo "index exit $?" >&2
"$0" serve
echo "serve exit $?" >&2
echo "data folder: $(ls -A "$d" | tr '\n' ' ')" >&2
)sh";
  testing::ProcessRequest request;
  request.program = "/usr/bin/unshare";
  request.args = {"--mount", "--propagation",      "private",    "/bin/bash",
                  "-c",      std::string(kScript), TW_EXECUTABLE};
  request.env = {{"NO_COLOR", "1"}, {"HOME", home().string()}};
  request.working_dir = repo();
  request.stdin_text = read_tool_requests();
  const ProcessResult run = run_process(request);
  if (run.exit_code == 77 || run.err.rfind("unshare: ", 0) == 0) {
    GTEST_SKIP() << "this machine does not let a test mount a file system: " << run.err;
  }
  EXPECT_NE(run.err.find("index exit 1\n"), std::string::npos) << describe(run);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << describe(run);
  EXPECT_NE(run.err.find("serve exit 0\n"), std::string::npos) << describe(run);
  expect_read_tools_answered(run.out, describe(run));
  EXPECT_NE(run.err.find("data folder: .gitignore fill index.db \n"), std::string::npos)
      << describe(run);
}

// A disk with room to open the index but not to write a refresh: the start-up run over changed
// sources is rolled back, and every answer says that the index is behind the files and why.
TEST_F(UnwritableIndex, FullDiskRefreshIsRolledBackAndAnswersSayWhy) {
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "/bin/bash is needed to limit file sizes";
  index();
  std::string many;
  for (int i = 0; i < 200; ++i) {
    many += fmt::format("export function added{0}(): number {{\n  return {0};\n}}\n", i);
  }
  dir_.write("repo/src/many.ts", many);

  const ProcessResult served = run_limited(40, {"serve"}, read_tool_requests());
  EXPECT_EQ(served.exit_code, 0) << describe(served);
  expect_read_tools_answered(served.out, describe(served));
  EXPECT_EQ(count(served.out, R"("text":"Note: the index is behind the files: it cannot be )"
                              R"(written (disk I/O error: File too large (os error 27)); )"
                              R"(re-index pending.\n)"),
            std::size(kReadTools))
      << served.out;
  const ProcessResult status = run({"status"});
  EXPECT_EQ(status.exit_code, 0) << describe(status);
  EXPECT_NE(status.out.find("  Files:  2\n"), std::string::npos) << status.out;
}

// A disk that fills while the server runs (the server's file size limit set to 0 from outside):
// the re-index of an edit is rolled back, answers say that the index is behind and why, and once
// there is room again the re-index is tried again and the answers catch up.
TEST_F(UnwritableIndex, DiskFillingWhileServingHoldsTheIndexAndSaysWhy) {
  dir_.write("repo/.tarn-wick.toml", "watch_debounce_ms = 100\n");
  index();
  testing::ServingProcess server(TW_EXECUTABLE, {"serve", "--repo", repo().string()},
                                 dir_.path("serve.err"));
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"));
  ASSERT_TRUE(server.read_line(std::chrono::seconds(60))) << dir_.read("serve.err");

  // The soft limit only, so that it can be lifted again without privileges.
  const auto set_file_size_limit = [&](rlim_t limit) {
    const rlimit value{limit, RLIM_INFINITY};
    return ::prlimit(server.pid(), RLIMIT_FSIZE, &value, nullptr) == 0;
  };
  if (!set_file_size_limit(0)) {
    GTEST_SKIP() << "cannot set the server's file size limit: " << std::strerror(errno);
  }
  dir_.write("repo/src/more.ts", "export function delta(): number {\n  return gamma();\n}\n");
  int id = 1;
  const std::optional<std::string> behind =
      search_until(server, id, "Note: the index is behind the files");
  ASSERT_TRUE(behind) << "no answer says the index is behind";
  EXPECT_NE(behind->find("Note: the index is behind the files: it cannot be written (disk I/O "
                         "error: File too large (os error 27)); re-index pending.\\n"),
            std::string::npos)
      << *behind;
  EXPECT_EQ(behind->find("`delta`"), std::string::npos) << *behind;

  ASSERT_TRUE(set_file_size_limit(RLIM_INFINITY));
  const std::optional<std::string> caught_up = search_until(server, id, "`delta`");
  ASSERT_TRUE(caught_up) << "the edit never reached the index";
  EXPECT_EQ(caught_up->find("Note:"), std::string::npos) << *caught_up;
  EXPECT_EQ(server.finish(), 0) << dir_.read("serve.err");
}

}  // namespace
}  // namespace tw::cli::console_test
