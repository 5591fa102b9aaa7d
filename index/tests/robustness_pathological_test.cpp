// Hostile files go through a whole index run without a crash or a stall, and what is stored of
// them is consistent.
#include "tw/core/hash.h"
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/index/indexer.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace tw::index {
namespace {

// Sizes are divided by this in unoptimised (sanitizer) builds, to keep those runs short.
#ifdef NDEBUG
constexpr size_t kScale = 1;
#else
constexpr size_t kScale = 4;
#endif

constexpr std::string_view kSibling = "export function sibling(): number { return 1; }\n";

class Pathological : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(Database::open(data_.path("index.db")).value());
    repo_id_ = store::repos::upsert_repo(*db_, "repo", repo_.root().string()).value();
    repo_.write("sibling.ts", kSibling);
  }

  IndexStats index() {
    Result<IndexStats> stats = Indexer().index_repo(*db_, repo_id_, repo_.root());
    EXPECT_TRUE(stats) << stats.error();
    return stats ? *stats : IndexStats{};
  }

  std::optional<FileEntry> stored_file(std::string_view path) {
    std::vector<FileEntry> files = store::files::get_all_files(*db_, repo_id_).value();
    for (FileEntry& f : files) {
      if (f.path == path) return std::move(f);
    }
    return std::nullopt;
  }

  std::vector<CodeNode> nodes_of(std::string_view path) {
    std::vector<CodeNode> nodes =
        store::nodes::get_nodes_by_file_path(*db_, repo_id_, std::string(path)).value();
    return nodes;
  }
  size_t stored_nodes(std::string_view path) { return nodes_of(path).size(); }

  // The neighbour of every hostile file is indexed as usual.
  void expect_sibling_kept() { EXPECT_EQ(stored_nodes("sibling.ts"), 1u); }

  testing::TempRepo repo_;
  testing::TempRepo data_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
};

// A megabyte of minified script: on one line it is a bundle, skipped with a warning; cut into a
// line per statement, the parser takes it whole.
TEST_F(Pathological, MegabyteMinifiedScript) {
  std::string text;
  std::string lines;
  for (int i = 0; text.size() < (size_t{1} << 20) / kScale; ++i) {
    const std::string statement =
        fmt::format("function f{0}(a,b){{return a.x{0}(b)+g(b,[a,{0}])}}var v{0}=f{0};", i);
    text += statement;
    lines += statement + "\n";
  }
  repo_.write("min.js", text);
  repo_.write("lines.js", lines);
  log::ScopedCapture capture;
  const IndexStats stats = index();
  EXPECT_EQ(stats.files_skipped, 1u);
  EXPECT_FALSE(stored_file("min.js").has_value());
  EXPECT_EQ(stored_nodes("min.js"), 0u);
  const std::vector<std::string> logged = capture.lines();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const auto& line) {
    return line.find("Skipping minified or generated file") != std::string::npos &&
           line.find("min.js") != std::string::npos;
  }));
  const std::optional<FileEntry> file = stored_file("lines.js");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->byte_size, lines.size());
  EXPECT_GT(stored_nodes("lines.js"), 1000u);
  expect_sibling_kept();
}

// `unit` repeated `count` times, a line feed after every 100.
std::string repeated(std::string_view unit, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += unit;
    if (i % 100 == 99) text += '\n';
  }
  return text;
}

// 100k levels each: brackets in an expression, nested parentheses, nested classes (lines kept
// short, since a longer line marks a minified file that is not parsed).
TEST_F(Pathological, HundredThousandDeepNesting) {
  constexpr size_t kDepth = 100'000;
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"brackets.ts", "const deep = " + repeated("[", kDepth) + repeated("]", kDepth) + ";\n"},
      {"parens.c",
       "int deep(void) { return " + repeated("(", kDepth) + "1" + repeated(")", kDepth) + "; }\n"},
      {"Nested.java", repeated("class C{", kDepth) + repeated("}", kDepth) + "\n"},
  };
  for (const Case& c : cases) repo_.write(c.path, c.text);
  index();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<FileEntry> file = stored_file(c.path);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->blake3_hash, blake3_hex(c.text));
  }
  EXPECT_GE(stored_nodes("parens.c"), 1u);
  expect_sibling_kept();
}

TEST_F(Pathological, TwentyThousandMemberClass) {
  constexpr int kMembers = 20'000 / static_cast<int>(kScale);
  std::string text = "export class Big {\n";
  for (int i = 0; i < kMembers; ++i) {
    text += fmt::format("  m{0}(x: number): number {{ return this.m{1}(x) + {0}; }}\n", i,
                        (i + 1) % kMembers);
  }
  text += "}\n";
  repo_.write("big.ts", text);
  const IndexStats stats = index();
  EXPECT_EQ(stored_nodes("big.ts"), static_cast<size_t>(kMembers) + 1);
  EXPECT_GE(stats.edges, static_cast<uint64_t>(kMembers));
  expect_sibling_kept();
}

TEST_F(Pathological, OnlyInvalidUtf8IsSkippedWithAWarning) {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += "\xff\xfe\xc0\x80\xed\xa0\x80\xf8"[i % 8];
  repo_.write("junk.py", bytes);
  log::ScopedCapture capture;
  index();
  EXPECT_FALSE(stored_file("junk.py").has_value());
  const std::vector<std::string> lines = capture.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("junk.py: stream did not contain valid UTF-8") != std::string::npos;
  }));
  expect_sibling_kept();
}

// A writer appends whole lines while the run reads: the stored row describes one prefix of the
// file (hash, size and line count agree with each other) and the run finishes. The writer stops
// at some point of its own: on a loaded machine it could otherwise outgrow any run.
TEST_F(Pathological, FileGrowingWhileReadStoresOneConsistentPrefix) {
  const std::string line = "def f(): return 1\n";
  constexpr size_t kInitialLines = 20'000 / kScale;
  std::string initial;
  for (size_t i = 0; i < kInitialLines; ++i) initial += line;
  repo_.write("grow.py", initial);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    std::ofstream out(repo_.path("grow.py"), std::ios::app | std::ios::binary);
    for (size_t i = 0; i < 8 * kInitialLines && !stop.load(); ++i) {
      out << line << std::flush;
    }
  });
  index();
  stop = true;
  writer.join();

  const std::string final_text = repo_.read("grow.py");
  const std::optional<FileEntry> file = stored_file("grow.py");
  ASSERT_TRUE(file.has_value());
  const auto size = static_cast<size_t>(file->byte_size);
  ASSERT_GE(size, initial.size());
  ASSERT_LE(size, final_text.size());
  const std::string_view prefix = std::string_view(final_text).substr(0, size);
  EXPECT_EQ(file->blake3_hash, blake3_hex(prefix));
  EXPECT_EQ(file->line_count, text::count_lines(prefix));
  // Whatever was read, every stored node lies inside it.
  const std::vector<CodeNode> nodes = nodes_of("grow.py");
  for (const CodeNode& n : nodes) {
    EXPECT_LE(static_cast<size_t>(n.span.end_byte), size) << n.fqn;
  }
  expect_sibling_kept();
}

}  // namespace
}  // namespace tw::index
