/*
 * Checks `Parser::parse_streamed`, which hands each file's nodes and then each file's edges to
 * callbacks instead of returning them. The results must equal those of `parse_files` with the same
 * bindings: every node callback in input order, then every edge callback in input order, and file
 * contents released afterwards. Files passed without content are read through a callback exactly
 * once. A node callback that returns false ends the run before any edge is delivered, and
 * thousands of files pass through the stream in order.
 */
#include "tw/core/rules.h"
#include "tw/parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// The stem is computed before `path` is moved, since the braced members are initialised left to
// right.
SourceFile file(std::string path, std::string content) {
  std::string stem = fqn_stem(path);
  return {std::move(path), std::move(content), std::move(stem)};
}

// Files that call into each other in both directions, import, inherit, and one file of no
// language and one that does not parse into anything.
std::vector<SourceFile> mixed_batch() {
  return {
      file("src/a.ts", "import { g } from './b';\nexport function f() { g(); h(); }\nf();"),
      file("README.md", "# not code"),
      file("src/b.ts", "export function g() { f(); }\nexport class B extends Base {}"),
      file("lib/c.py",
           "from m import h\ndef h():\n    f()\nclass C(B):\n    def run(self):\n"
           "        self.go()\n"),
      file("lib/d.go", "package d\nfunc Run() { h() }\n"),
      file("lib/e.java", "class E { void m() { run(); } }"),
      file("lib/empty.rs", ""),
  };
}

// `calls` logs each callback in the order it arrived.
struct Recorded {
  std::vector<std::pair<char, size_t>> calls;  // 'n' or 'e', and the file index
  std::vector<ParsedFile> files;
};

Result<bool> stream(Parser& parser, std::vector<SourceFile>& files, Recorded& out,
                    std::function<std::string(size_t)> read = nullptr, size_t stop_at = SIZE_MAX) {
  // Slots are sized up front so that each callback can move its vector into its file's slot by
  // index.
  out.files.assign(files.size(), ParsedFile{});
  return parser.parse_streamed(files, {std::move(read),
                                       [&](size_t i, std::vector<CodeNode>& nodes) {
                                         out.calls.emplace_back('n', i);
                                         out.files[i].nodes = std::move(nodes);
                                         // Returning false for the file at `stop_at` asks the run
                                         // to stop; SIZE_MAX never matches, so by default the run
                                         // is not stopped.
                                         return i != stop_at;
                                       },
                                       [&](size_t i, std::vector<CodeEdge>& edges) {
                                         out.calls.emplace_back('e', i);
                                         out.files[i].edges = std::move(edges);
                                         return true;
                                       }});
}

// A binding that matches in several of the files, so binding edges are streamed too.
Parser with_test_bindings() {
  ProjectRules rules;
  CrossLayerBinding binding;
  binding.name = "call";
  // Matches any `f(`, `g(` or `h(` and targets `svc::` plus the name.
  binding.pattern = "\\b(f|g|h)\\(";
  binding.target_fqn = "svc::$1";
  rules.bindings.push_back(binding);
  return Parser().with_bindings(rules.compile_bindings());
}

std::vector<ParsedFile> batch_results(std::vector<SourceFile> files) {
  Parser parser = with_test_bindings();
  auto result = parser.parse_files(files);
  EXPECT_TRUE(result);
  return result ? std::move(*result) : std::vector<ParsedFile>{};
}

TEST(ParseStreamed, GivesTheBatchRunsResultsNodesFirstInInputOrder) {
  const std::vector<ParsedFile> expected = batch_results(mixed_batch());
  size_t binding_edges = 0;
  for (const ParsedFile& f : expected) {
    // `rfind(..., 0) == 0` is a prefix test: it counts edges whose target starts with `svc::`.
    for (const CodeEdge& e : f.edges) binding_edges += e.target.text.rfind("svc::", 0) == 0;
  }
  ASSERT_GT(binding_edges, 0u);
  std::vector<SourceFile> files = mixed_batch();
  Parser parser = with_test_bindings();
  Recorded got;
  Result<bool> done = stream(parser, files, got);
  ASSERT_TRUE(done);
  EXPECT_TRUE(*done);
  // Exactly one node call and one edge call per file, including README.md and the empty Rust file.
  ASSERT_EQ(got.calls.size(), 2 * files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(got.calls[i], std::make_pair('n', i));
    EXPECT_EQ(got.calls[files.size() + i], std::make_pair('e', i));
    EXPECT_EQ(got.files[i].nodes, expected[i].nodes) << files[i].path;
    EXPECT_EQ(got.files[i].edges, expected[i].edges) << files[i].path;
    EXPECT_TRUE(files[i].content.empty()) << "content released: " << files[i].path;
  }
}

TEST(ParseStreamed, ReadsFilesPassedWithoutContent) {
  const std::vector<SourceFile> full = mixed_batch();
  const std::vector<ParsedFile> expected = batch_results(full);
  std::vector<SourceFile> files = full;
  // With contents cleared, the parser must fetch each file through the read callback.
  for (SourceFile& f : files) f.content.clear();
  Parser parser = with_test_bindings();
  Recorded got;
  std::vector<int> reads(files.size(), 0);
  ASSERT_TRUE(stream(parser, files, got, [&](size_t i) {
    ++reads[i];
    return full[i].content;
  }));
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(reads[i], 1) << files[i].path;
    EXPECT_EQ(got.files[i].nodes, expected[i].nodes) << files[i].path;
    EXPECT_EQ(got.files[i].edges, expected[i].edges) << files[i].path;
  }
}

TEST(ParseStreamed, StoppingEndsTheRunBeforeAnyEdge) {
  std::vector<SourceFile> files = mixed_batch();
  Parser parser;
  Recorded got;
  Result<bool> done = stream(parser, files, got, nullptr, 2);
  ASSERT_TRUE(done);
  // Stopping is not an error: the result holds false, and no edge callback or further node
  // callback follows file 2.
  EXPECT_FALSE(*done);
  const std::vector<std::pair<char, size_t>> expected = {{'n', 0}, {'n', 1}, {'n', 2}};
  EXPECT_EQ(got.calls, expected);
}

TEST(ParseStreamed, ManyFilesPassTheWindowInOrder) {
  // More files than the results that may wait for the consumer at once.
  std::vector<SourceFile> files;
  std::vector<SourceFile> copy;
  // Each file i calls f(i/2), defined in an earlier file, so every call resolves within the batch.
  for (int i = 0; i < 6000; ++i) {
    files.push_back(
        file("m/f" + std::to_string(i) + ".py",
             "def f" + std::to_string(i) + "():\n    f" + std::to_string(i / 2) + "()\n"));
  }
  copy = files;
  const std::vector<ParsedFile> expected = batch_results(copy);
  Parser parser = with_test_bindings();
  Recorded got;
  ASSERT_TRUE(stream(parser, files, got));
  ASSERT_EQ(got.files.size(), expected.size());
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(got.files[i].nodes, expected[i].nodes) << i;
    ASSERT_EQ(got.files[i].edges, expected[i].edges) << i;
  }
}

}  // namespace
}  // namespace tw
