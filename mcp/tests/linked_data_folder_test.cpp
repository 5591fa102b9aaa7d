// A data folder, or a database file in it, that leads somewhere else: a committed `.tarn-wick`
// link, a link swapped in while the server runs, a database file with another hard link. The
// built executable is run on real files and links; nothing is opened, created, moved or written
// where the link or the other name leads, and nothing lands in the working tree.
#include "tw/testing/serving_process.h"

#include "console_fixture.h"
#include "serving_fixture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tw::cli::console_test {
namespace {

std::string call(int id, std::string_view tool, std::string_view arguments) {
  return fmt::format(
      R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
      id, tool, arguments);
}

std::string save(int id, std::string_view text) {
  return call(id, "remember", fmt::format(R"({{"action":"save","content":"{}"}})", text));
}

constexpr std::string_view kFind = R"({"action":"search","content":"observation"})";
constexpr std::string_view kNothingKept =
    R"("text":"Note: nothing of this session is kept (Data folder )";

// Every entry below `folder` (links not followed) with the bytes of each file: what a run must
// leave as it found it.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string bytes;
    if (it->is_regular_file() && !it->is_symlink()) {
      std::ifstream in(it->path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    found[fs::relative(it->path(), folder).string()] = std::move(bytes);
  }
  return found;
}

class LinkedDataFolder : public ServingConsole {
 protected:
  void SetUp() override {
    ServingConsole::SetUp();
    dir_.write("repo/src/lib.ts", kTwoFileLib);
    dir_.write("repo/src/main.ts", kTwoFileMain);
    dir_.write("other/src/other.ts", "export function otherThing(): number {\n  return 1;\n}\n");
  }

  std::unique_ptr<testing::ServingProcess> start(const fs::path& root) const {
    return serve(TW_EXECUTABLE, {"serve", "--repo", root.string()});
  }

  std::string linked_message() const {
    return "Error: Data folder " + fs::canonical(repo()).string() +
           "/.tarn-wick is a link; the index and memory are never kept through a link\n";
  }
};

// A clone whose `.tarn-wick` leads to another project's data folder: the server answers from an
// index and a memory kept in memory, says so in every answer, and neither reads nor changes what
// the other project keeps: its observations stay unseen, nothing is saved there, and a file there
// that is no database is neither renamed nor replaced.
TEST_F(LinkedDataFolder, ServeKeepsIndexAndMemoryInMemory) {
  struct Case {
    const char* name;
    bool other_memory;
  };
  for (const Case c : {Case{"other memory with observations", true},
                       Case{"other memory that is no database", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path("other/.tarn-wick"));
    fs::remove(repo() / ".tarn-wick");
    if (c.other_memory) {
      auto other = start(dir_.path("other"));
      EXPECT_NE(ask(*other, save(1, "the other observation")).find("Observation saved"),
                std::string::npos);
      EXPECT_EQ(other->finish(), 0) << dir_.read("serve.err");
    } else {
      fs::create_directories(dir_.path("other/.tarn-wick"));
      dir_.write("other/.tarn-wick/memory.db", "no database at all\n");
    }
    const std::map<std::string, std::string> before = contents(dir_.path("other"));
    fs::create_directory_symlink("../other/.tarn-wick", repo() / ".tarn-wick");

    auto server = start(repo());
    const std::string found = ask(*server, call(1, "remember", kFind));
    EXPECT_NE(found.find(std::string(kNothingKept)), std::string::npos) << found;
    EXPECT_EQ(found.find("the other observation"), std::string::npos) << found;
    const std::string saved = ask(*server, save(2, "this session's observation"));
    EXPECT_NE(saved.find(std::string(kNothingKept)), std::string::npos) << saved;
    EXPECT_NE(saved.find("Observation saved"), std::string::npos) << saved;
    // The index tools answer from the index built in memory.
    const std::string symbols = ask(*server, call(3, "search", R"({"query":"alpha"})"));
    EXPECT_NE(symbols.find(std::string(kNothingKept)), std::string::npos) << symbols;
    EXPECT_NE(symbols.find("`alpha`"), std::string::npos) << symbols;
    const std::string recalled = ask(*server, call(4, "remember", kFind));
    EXPECT_NE(recalled.find("this session's observation"), std::string::npos) << recalled;
    EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");

    EXPECT_EQ(contents(dir_.path("other")), before);
    EXPECT_TRUE(fs::is_symlink(repo() / ".tarn-wick"));
    EXPECT_NE(dir_.read("serve.err").find(" is a link; the index and memory are never kept"),
              std::string::npos);
    // The session's memory stays the one in memory: nothing behind the link is looked at again.
    EXPECT_EQ(dir_.read("serve.err").find("opening it again"), std::string::npos)
        << dir_.read("serve.err");
  }
}

// A `.tarn-wick` link to the working tree itself, into the sources or out of the repository:
// `index` and the read commands refuse it with one message naming it and exit 1, leave it in
// place, and make no database anywhere.
TEST_F(LinkedDataFolder, ConsoleCommandsRefuseTheLink) {
  const char* const targets[] = {".", "src", "../other/.tarn-wick", "missing"};
  const std::vector<std::vector<std::string>> commands = {
      {"index", "--repo", repo().string()},
      {"status", "--repo", repo().string()},
      {"search", "alpha", "--repo", repo().string()},
  };
  fs::create_directories(dir_.path("other/.tarn-wick"));
  for (const char* target : targets) {
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(target) + " " + command[0]);
      fs::remove(repo() / ".tarn-wick");
      fs::create_directory_symlink(target, repo() / ".tarn-wick");
      const std::map<std::string, std::string> before_repo = contents(repo());
      const std::map<std::string, std::string> before_other = contents(dir_.path("other"));
      const ProcessResult result = run(command);
      EXPECT_EQ(result.exit_code, 1) << describe(result);
      EXPECT_EQ(result.err, linked_message());
      EXPECT_EQ(contents(repo()), before_repo);
      EXPECT_EQ(contents(dir_.path("other")), before_other);
      EXPECT_FALSE(fs::exists(repo() / "missing"));
    }
  }
}

// An index or memory file with another name elsewhere: writing it, or marking it as damaged,
// would change the other name's file. It is refused and left as it is, like a source file.
TEST_F(LinkedDataFolder, DatabaseFileWithAnotherHardLinkIsRefused) {
  index();
  const std::string db = (repo() / ".tarn-wick/index.db").string();
  ASSERT_EQ(::link(db.c_str(), dir_.path("other/kept.db").c_str()), 0);
  const std::string kept = dir_.read("other/kept.db");
  const std::vector<std::vector<std::string>> commands = {
      {"index", "--repo", repo().string()},
      {"status", "--repo", repo().string()},
      {"search", "alpha", "--repo", repo().string()},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const ProcessResult result = run(command);
    EXPECT_EQ(result.exit_code, 1) << describe(result);
    EXPECT_NE(result.err.find(fs::canonical(db).string() + " has more than one hard link"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(dir_.read("other/kept.db"), kept);
  }
  EXPECT_FALSE(fs::exists(dir_.path("other/kept.db-wal")));
  EXPECT_FALSE(fs::exists(repo() / ".tarn-wick/index.db-wal"));
}

// While the server saves observations and rebuilds what it finds gone, another process swaps
// `.tarn-wick` between missing and a link to another project's data folder: whatever the server
// makes, it makes in a folder of the repository, never where the link leads. The swaps are bounded
// by count, not by time.
TEST_F(LinkedDataFolder, SwappingTheFolderForALinkLeadsNothingThere) {
  index();
  fs::create_directories(dir_.path("other/.tarn-wick"));
  auto server = start(repo());
  const fs::path data = repo() / ".tarn-wick";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int swaps = 0; swaps < 20000 && !stop.load(); ++swaps) {
      std::error_code ignored;
      fs::remove_all(data, ignored);
      fs::create_directory_symlink("../other/.tarn-wick", data, ignored);
      std::this_thread::yield();
      fs::remove(data, ignored);
      std::this_thread::yield();
    }
  });
  for (int id = 1; id <= 150; ++id) {
    const std::string answer = ask(*server, save(id, fmt::format("observation {}", id)));
    EXPECT_NE(answer.find(R"("result")"), std::string::npos) << answer;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(server->finish(), 0) << dir_.read("serve.err");
  for (const auto& [name, bytes] : contents(dir_.path("other/.tarn-wick"))) {
    ADD_FAILURE() << name << " was made where the link leads";
  }
  EXPECT_FALSE(fs::exists(repo() / "index.db"));
  EXPECT_FALSE(fs::exists(repo() / "memory.db"));
}

}  // namespace
}  // namespace tw::cli::console_test
