// A parse past its time budget skips only that file, with the parse-error warning, and leaves the
// worker's parser fit for the next file.
#include "tw/core/log.h"
#include "tw/parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tbb/task_arena.h>
#include <vector>

namespace tw {
namespace {

SourceFile file(std::string path, std::string content) {
  std::string stem = fqn_stem(path);
  return {std::move(path), std::move(content), std::move(stem)};
}

// Many thousands of parse steps: far past a one-microsecond budget, well within the default.
std::string big_typescript() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += fmt::format("function f{0}() {{ return {0}; }}\n", i);
  return text;
}

// Small files take too few parse steps for the runtime to look at the clock at all.
std::vector<SourceFile> batch() {
  return {file("a.ts", "function a() {}"), file("big.ts", big_typescript()),
          file("c.ts", "function c() {}")};
}

size_t count_lines_with(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

TEST(ParseBudget, FileOverBudgetIsSkippedAndTheRestOfTheBatchKept) {
  log::ScopedCapture capture;
  Parser parser = Parser().with_parse_budget(std::chrono::microseconds(1));
  std::vector<ParsedFile> out;
  // One worker: the parser that gave up on big.ts must parse c.ts from its start.
  tbb::task_arena(1).execute([&] { out = parser.parse_files(batch()).value(); });
  ASSERT_EQ(out.size(), 3u);
  ASSERT_EQ(out[0].nodes.size(), 1u);
  EXPECT_EQ(out[0].nodes[0].name, "a");
  EXPECT_TRUE(out[1].nodes.empty());
  EXPECT_TRUE(out[1].edges.empty());
  ASSERT_EQ(out[2].nodes.size(), 1u);
  EXPECT_EQ(out[2].nodes[0].name, "c");
  EXPECT_EQ(count_lines_with(capture.lines(), "Skipping file (parse error): big.ts"), 1u);
  EXPECT_EQ(count_lines_with(capture.lines(), "Skipping file"), 1u);
}

TEST(ParseBudget, DefaultBudgetParsesTheSameBatchWhole) {
  log::ScopedCapture capture;
  Parser parser;
  const std::vector<ParsedFile> out = parser.parse_files(batch()).value();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].nodes.size(), 2000u);
  EXPECT_EQ(count_lines_with(capture.lines(), "Skipping file"), 0u);
}

// Found by fuzzing: the TSX grammar (also used for JavaScript) never finishes this text.
constexpr std::string_view kNeverEndingTsx =
    "import React from \"react\";\nexport function AppfHnction App({ title /div>;} {: { title:}: "
    "{ title: string }) {\n  aonst ;iv\n}\n";

TEST(Regression, ParseThatNeverEndsIsSkippedPastTheBudget) {
  for (std::string_view path : {"app.tsx", "app.js"}) {
    SCOPED_TRACE(path);
    log::ScopedCapture capture;
    Parser parser = Parser().with_parse_budget(std::chrono::milliseconds(200));
    const std::vector<ParsedFile> out =
        parser
            .parse_files({file(std::string(path), std::string(kNeverEndingTsx)),
                          file("ok.ts", "function ok() {}")})
            .value();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].nodes.empty());
    EXPECT_EQ(out[1].nodes.size(), 1u);
    EXPECT_EQ(
        count_lines_with(capture.lines(), fmt::format("Skipping file (parse error): {}", path)),
        1u);
  }
}

// A file that is one token of a megabyte takes a handful of parse actions, and the runtime looks
// at its own timeout only between actions: the lexing of the token has to be stopped too.
TEST(Regression, OneHugeTokenStopsAtTheBudget) {
  const std::string run(size_t{1} << 20, 'x');
  const SourceFile cases[] = {
      file("comment.ts", "/*" + run + "*/\n"),
      file("string.py", "s = '" + run + "'\n"),
      file("name.c", run + ";\n"),
  };
  for (const SourceFile& big : cases) {
    SCOPED_TRACE(big.path);
    log::ScopedCapture capture;
    Parser parser = Parser().with_parse_budget(std::chrono::microseconds(1));
    std::vector<ParsedFile> out;
    tbb::task_arena(1).execute([&] {
      out = parser.parse_files({big, file("ok.ts", "function ok() {}")}).value();
    });
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(count_lines_with(capture.lines(), "Skipping file (parse error): " + big.path), 1u);
    ASSERT_EQ(out[1].nodes.size(), 1u);
    EXPECT_EQ(out[1].nodes[0].name, "ok");
  }
}

}  // namespace
}  // namespace tw
