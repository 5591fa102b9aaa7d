/*
 * Checks build_task_context on the fixture repository: which files become targets, dependencies or
 * peripheral entries, at what detail, how the intent splits the budget among them, and which named
 * files are skipped and why. Most tests use the fixture's table_ and graph_, and some replace them
 * with a repository of their own. Each builds through the `build` helper and compares paths,
 * details or the rendered compact and markdown text. Two tests also check that build_capsule leads
 * with the same file.
 */
#include "tw/search/task_context.h"

#include "tw/search/capsule.h"

#include "search_fixture.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <fmt/format.h>
#include <sys/stat.h>

namespace tw::capsule {
namespace {

using search_testing::ranked;

class TaskContextTest : public search_testing::SearchFixture {
 protected:
  // Builds from the fixture's table and graph with its RepoFiles; a file over max_file_size bytes
  // (1 MiB by default) is refused.
  TaskContext build(TaskContextRequest request, uint64_t max_file_size = 1048576) {
    return build_task_context(request, table_, graph_, files(max_file_size));
  }
};

TEST_F(TaskContextTest, GoldenNamedTargetsWithDependency) {
  const std::string absolute = (repo_.root() / "src/engine.rs").native();
  // Three spellings name the engine file, and they become one target, listed once; the fourth path
  // leads out of the repository and is only skipped.
  const std::vector<std::string> named = {"./src//engine.rs", "src/engine.rs", absolute,
                                          "../outside.rs"};
  const std::vector<ranking::ScoredNode> ranking = {ranked("engine::parse_config")};
  const TaskContext context =
      build({"task", Intent::Modify, named, ranking, 1000, TaskContextMode::Full});
  // util.rs enters as a dependency although only engine.rs is named; its key symbol is helper,
  // which load's body calls.
  EXPECT_EQ(context.all_file_paths(), (std::vector<std::string>{"src/engine.rs", "src/util.rs"}));
  // In the header, 109 is used and 1000 is the budget; [T] marks a target and [D] a dependency,
  // and the skipped path ends the text.
  EXPECT_EQ(context.to_compact(), R"(CTX 109/1000 tokens, intent: modify

[T] src/engine.rs (~32tok, full, keys: parse_config)
pub fn parse_config(path: &str) -> Config {
    load(path)
}

fn load(path: &str) -> Config {
    helper();
    Config::default()
}


[D] src/util.rs (skeleton, keys: helper)
pub fn helper() -> u32 { ... (3 lines) }

Impact: 2 symbols potentially affected by changes
Skipped ../outside.rs: leads outside the repository
)");
  // The same parts appear under headings, and the dependency's token count (~10) is shown here
  // though the compact line leaves it out.
  EXPECT_EQ(context.to_markdown(), R"(# Task Context (109/1000 tokens, intent: modify)

## Target Files (full source - edit these)

### `src/engine.rs` (~32 tokens)
Key symbols: parse_config
```
pub fn parse_config(path: &str) -> Config {
    load(path)
}

fn load(path: &str) -> Config {
    helper();
    Config::default()
}

```

## Dependencies (skeleton - understand interfaces)

### `src/util.rs` (~10 tokens)
Key symbols: helper
```
pub fn helper() -> u32 { ... (3 lines) }
```

## Impact Analysis

2 symbols potentially affected by changes

Skipped ../outside.rs: leads outside the repository
)");
}

TEST_F(TaskContextTest, GoldenPeripheralListedOnce) {
  // The impact is that of the named file's own symbols, not of the ranking's (engine's).
  const std::vector<std::string> named = {"src/util.rs"};
  const std::vector<ranking::ScoredNode> ranking = {ranked("engine::parse_config", 0.9),
                                                    ranked("engine::load", 0.5)};
  // Skeleton mode: the target shows signatures, with bodies folded into a line count.
  const TaskContext context =
      build({"task", Intent::Debug, named, ranking, 200, TaskContextMode::Skeleton});
  // Engine's symbols are ranked, yet only the named file is a target; engine.rs appears once, as a
  // peripheral line with its symbol count and its exports, parse_config only, since load is not
  // pub.
  EXPECT_EQ(context.to_compact(), R"(CTX 84/200 tokens, intent: debug

[T] src/util.rs (~10tok, skeleton, keys: helper)
pub fn helper() -> u32 { ... (3 lines) }

[~] Peripheral:
  src/engine.rs (2sym exports: parse_config)

Impact: 3 symbols potentially affected by changes
)");
  // Nothing is skipped, so the markdown ends after the impact with a blank line.
  EXPECT_EQ(context.to_markdown(), R"(# Task Context (84/200 tokens, intent: debug)

## Target Files (full source - edit these)

### `src/util.rs` (~10 tokens)
Key symbols: helper
```
pub fn helper() -> u32 { ... (3 lines) }
```

## Peripheral (file list - awareness only)

| File | Symbols | Exports |
|------|---------|--------|
| `src/engine.rs` | 2 | parse_config |

## Impact Analysis

3 symbols potentially affected by changes

)");
}

TEST_F(TaskContextTest, SecondTargetThatWouldOverflowEndsThePhase) {
  const std::vector<ranking::ScoredNode> ranking = {ranked("util::helper", 0.9),
                                                    ranked("engine::load", 0.5)};
  // Debug, budget 120: targets get 60 tokens; util.rs (35 with its headings) fits, engine.rs
  // (42) would overflow.
  const TaskContext context =
      build({"task", Intent::Debug, {}, ranking, 120, TaskContextMode::Skeleton});
  EXPECT_EQ(context.all_file_paths(), (std::vector<std::string>{"src/util.rs"}));
  // The file's own tokens (10) leave out the headings that count against the target share (35).
  EXPECT_EQ(context.target_files[0].tokens, 10u);
}

// The dependencies are taken in order while they fit: one that does not fit ends the phase, and
// a smaller one after it is not taken instead.
TEST_F(TaskContextTest, DependencyThatWouldOverflowEndsThePhase) {
  // main calls wide_0 and helper, so the named main.rs has two dependency files, wide.rs and
  // util.rs.
  constexpr std::string_view kMain = "pub fn main() -> u32 {\n    wide_0() + helper()\n}\n";
  std::string wide;
  for (int i = 0; i < 10; ++i) {
    // Ten functions make wide.rs cost far more than util.rs, though only wide_0 becomes a symbol.
    wide += fmt::format("pub fn wide_{}(value: u32) -> u32 {{\n    value\n}}\n", i);
  }
  repo_.write("src/main.rs", kMain);
  repo_.write("src/wide.rs", wide);
  std::vector<CodeNode> nodes = search_testing::fixture_nodes();
  nodes.push_back(search_testing::span_node("main::main", "main", "src/main.rs", kMain,
                                            kMain.substr(0, kMain.size() - 1), 1, true));
  nodes.push_back(search_testing::span_node("wide::wide_0", "wide_0", "src/wide.rs", wide,
                                            wide.substr(0, wide.find("}\n") + 1), 1, true));
  std::vector<CodeEdge> edges = search_testing::fixture_edges();
  // These calls edges are what make both files dependencies of main.rs.
  edges.push_back(
      {FQN("main::main"), FQN("util::helper"), EdgeKind::Calls, "src/main.rs", std::nullopt});
  edges.push_back(
      {FQN("main::main"), FQN("wide::wide_0"), EdgeKind::Calls, "src/main.rs", std::nullopt});
  table_ = SymbolTable::from_records(nodes);
  graph_ = CodeGraph::build(nodes, edges);
  const std::vector<std::string> named = {"src/main.rs"};
  // Explore: the dependencies get 40% of the budget; wide.rs comes first and costs about 150
  // tokens, util.rs about 25.
  struct Case {
    uint64_t budget;
    std::vector<std::string> dependencies;
  };
  // With 40% for dependencies, 500 gives 200, room for wide (150) and util (25). 400 gives 160,
  // where util would bring the sum to 175, so the phase ends. 200 gives 80, too little for wide,
  // and util, which would fit, is not taken after it.
  const Case cases[] = {
      {500, {"src/wide.rs", "src/util.rs"}},
      {400, {"src/wide.rs"}},
      {200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const TaskContext context =
        build({"task", Intent::Explore, named, {}, c.budget, TaskContextMode::Full});
    std::vector<std::string> dependencies;
    for (const FileContext& file : context.dependency_files) dependencies.push_back(file.path);
    EXPECT_EQ(dependencies, c.dependencies);
  }
}

TEST_F(TaskContextTest, FileOfTheBestMatchLeadsTheTargets) {
  struct Case {
    std::string_view name;
    std::vector<ranking::ScoredNode> ranking;
    std::string_view first;
  };
  // In the first case engine.rs sums 1.0 against util.rs's 0.9, yet util.rs leads on its best
  // single score.
  const Case cases[] = {
      // engine.rs holds two weaker matches whose sum beats util.rs's single best one.
      {"best match over many weak ones",
       {ranked("util::helper", 0.9), ranked("engine::parse_config", 0.5),
        ranked("engine::load", 0.5)},
       "src/util.rs"},
      // A search for the same words leads with the first ranked symbol's file: so does this.
      {"equal best scores: the first ranked, whatever the sums",
       {ranked("util::helper", 0.5), ranked("engine::parse_config", 0.5),
        ranked("engine::load", 0.2)},
       "src/util.rs"},
      {"equal best scores, the first ranked second",
       {ranked("engine::parse_config", 0.5), ranked("util::helper", 0.5)},
       "src/engine.rs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TaskContext context =
        build({"task", Intent::Explore, {}, c.ranking, 100000, TaskContextMode::Full});
    ASSERT_FALSE(context.target_files.empty());
    EXPECT_EQ(context.target_files[0].path, c.first);
    // The capsule's first pivot sits in the same file.
    const ContextCapsule capsule = build_capsule(c.ranking, table_, graph_, 100000, files());
    ASSERT_FALSE(capsule.pivots.empty());
    EXPECT_EQ(capsule.pivots[0].file_path, c.first);
  }
}

TEST_F(TaskContextTest, RefusedNamedFilesAreListedMissingOnesAreNot) {
  // pipe.rs is a FIFO, not a regular file, and must be skipped.
  ASSERT_EQ(::mkfifo(repo_.path("pipe.rs").c_str(), 0600), 0);
  // 200 bytes against the limit of 100 passed below.
  repo_.write("big.rs", std::string(200, 'x'));
  // /etc/passwd lies outside the repository and missing.rs does not exist; the missing one is left
  // out of the skipped list.
  const std::vector<std::string> named = {"/etc/passwd", "pipe.rs", "big.rs", "missing.rs"};
  const TaskContext context =
      build({"task", Intent::Modify, named, {}, 1000, TaskContextMode::Full}, 100);
  EXPECT_TRUE(context.target_files.empty());
  // Skipped entries keep the order in which the files were named.
  ASSERT_EQ(context.skipped.size(), 3u);
  EXPECT_EQ(context.skipped[0].path, "/etc/passwd");
  EXPECT_EQ(context.skipped[1].path, "pipe.rs");
  EXPECT_EQ(context.skipped[2], (search::SkippedFile{"big.rs", "larger than 100 bytes"}));
  EXPECT_TRUE(context.to_compact().ends_with("Skipped big.rs: larger than 100 bytes\n"));
}

TEST_F(TaskContextTest, FilesTheGateRefusesAreSkippedUnread) {
  repo_.write(".env", "API_KEY=env-marker\n");
  // The third argument is the gate: it gives a reason to refuse a relative path, or nullopt to let
  // it through.
  auto opened = search::RepoFiles::open(repo_.root(), 0,
                                        [](std::string_view rel) -> std::optional<std::string> {
                                          if (rel == ".env") return "secret file";
                                          return std::nullopt;
                                        });
  ASSERT_TRUE(opened) << opened.error();
  // './.env' reaches the gate as '.env', so the gate sees the normalised path.
  const std::vector<std::string> named = {"./.env", "src/util.rs"};
  const TaskContext context = build_task_context(
      {"task", Intent::Modify, named, {}, 1000, TaskContextMode::Full}, table_, graph_, *opened);
  // Only the gated file is skipped; util.rs passes.
  EXPECT_EQ(context.skipped, (std::vector<search::SkippedFile>{{".env", "secret file"}}));
  // The marker written into .env appears nowhere in the output.
  EXPECT_EQ(context.to_compact().find("env-marker"), std::string::npos);
  EXPECT_NE(context.to_compact().find("Skipped .env: secret file\n"), std::string::npos);
}

TEST_F(TaskContextTest, ZeroBudgetShowsNothingPastItsFirstLine) {
  const std::vector<ranking::ScoredNode> ranking = {ranked("util::helper"), ranked("engine::load")};
  const TaskContext context =
      build({"task", Intent::Review, {}, ranking, 0, TaskContextMode::Smart});
  EXPECT_TRUE(context.target_files.empty());
  EXPECT_TRUE(context.dependency_files.empty());
  // With no budget, neither targets nor dependencies are taken, and the compact text is its header
  // line and one blank line.
  EXPECT_EQ(context.to_compact(), "CTX 0/0 tokens, intent: review\n\n");
}

TEST_F(TaskContextTest, FirstTargetTooLargeForTheBudgetIsShownSmallerNotSwapped) {
  // Modify, budget 60: engine.rs (58 in full) is over the 39-token target share, and so are its
  // skeleton and symbols; it takes the whole budget rather than give way to util.rs.
  const std::vector<std::string> both = {"src/engine.rs", "src/util.rs"};
  const TaskContext context = build({"task", Intent::Modify, both, {}, 60, TaskContextMode::Full});
  // util.rs, named second, is not shown at all.
  EXPECT_EQ(context.all_file_paths(), (std::vector<std::string>{"src/engine.rs"}));
  EXPECT_LE(context.total_tokens, 60u);
}

TEST_F(TaskContextTest, LargeFileWithoutSymbolsShowsItsFirstLines) {
  std::string notes;
  // 100 lines with no symbols, too long for a 200-token budget to show whole.
  for (int i = 0; i < 100; ++i) notes += fmt::format("note {}\n", i);
  repo_.write("notes.txt", notes);
  const std::vector<std::string> named = {"notes.txt", "src/util.rs"};
  const TaskContext context =
      build({"task", Intent::Modify, named, {}, 200, TaskContextMode::Full});
  // Once notes.txt has taken the room, util.rs is not shown.
  ASSERT_EQ(context.all_file_paths(), (std::vector<std::string>{"notes.txt"}));
  const FileContext& file = context.target_files[0];
  // head: with no symbols to outline, the file is cut after its first lines.
  EXPECT_EQ(file.detail, "head");
  EXPECT_TRUE(file.content.starts_with("note 0\nnote 1\n")) << file.content;
  const size_t note = file.content.find("// ── Left out: the lines after line ");
  ASSERT_NE(note, std::string::npos) << file.content;
  // The cut falls at a line end: the text before the note ends with a newline.
  EXPECT_TRUE(file.content.substr(0, note).ends_with("\n")) << file.content;
  EXPECT_LE(context.total_tokens, 200u);
}

// A repository whose best match sits in a large file (`functions` functions of nine lines each)
// and whose weaker matches lie in a small one.
struct LargeTarget {
  std::string big;
  std::vector<CodeNode> nodes;
};

// Builds `functions` step functions, each a header, seven let lines, `x` and a closing brace,
// separated by blank lines. Each node's span is its body without the blank lines. The fixture's
// nodes follow, so engine and util keep their symbols.
LargeTarget large_target(int functions) {
  LargeTarget repo;
  std::vector<std::string> bodies;
  for (int i = 0; i < functions; ++i) {
    std::string body = fmt::format("pub fn step_{}(x: u32) -> u32 {{\n", i);
    for (int line = 0; line < 7; ++line) body += fmt::format("    let x = x + {};\n", line);
    body += "    x\n}";
    repo.big += body + "\n\n";
    bodies.push_back(std::move(body));
  }
  for (int i = 0; i < functions; ++i) {
    repo.nodes.push_back(search_testing::span_node(fmt::format("big::step_{}", i),
                                                   fmt::format("step_{}", i), "src/big.rs",
                                                   repo.big, bodies[i], 1, false));
  }
  for (const CodeNode& node : search_testing::fixture_nodes()) repo.nodes.push_back(node);
  return repo;
}

TEST_F(TaskContextTest, SmallerBudgetsShowLessOfTheSameFirstTarget) {
  const LargeTarget large = large_target(150);
  repo_.write("src/big.rs", large.big);
  table_ = SymbolTable::from_records(large.nodes);
  graph_ = CodeGraph::build(large.nodes, search_testing::fixture_edges());
  // step_42 leads the ranking, so big.rs is the first target at every budget; engine and util hold
  // weaker matches.
  const std::vector<ranking::ScoredNode> ranking = {
      ranked("big::step_42", 0.9), ranked("engine::parse_config", 0.6), ranked("engine::load", 0.6),
      ranked("util::helper", 0.5)};
  struct Case {
    uint64_t budget;
    std::string_view detail;
  };
  // The outline with the best-ranked symbol's source before the outline alone.
  const Case cases[] = {{16000, "full"}, {8000, "smart"}, {2000, "symbols"}};
  std::vector<std::string> larger_paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const TaskContext context =
        build({"task", Intent::Modify, {}, ranking, c.budget, TaskContextMode::Full});
    ASSERT_FALSE(context.target_files.empty());
    const FileContext& first = context.target_files[0];
    EXPECT_EQ(first.path, "src/big.rs");
    EXPECT_EQ(first.detail, c.detail);
    EXPECT_NE(first.content.find("fn step_42(x: u32)"), std::string::npos);
    EXPECT_EQ(first.content.find("// ── Left out: ") != std::string::npos, c.detail == "symbols");
    EXPECT_LE(context.total_tokens, c.budget);
    // Every file shown or listed was shown or listed at the larger budget too.
    std::vector<std::string> paths = context.all_file_paths();
    for (const FileSummary& file : context.peripheral_files) paths.push_back(file.path);
    for (const std::string& path : paths) {
      // The first case, the largest budget, has nothing to compare with.
      if (!larger_paths.empty()) {
        EXPECT_NE(std::find(larger_paths.begin(), larger_paths.end(), path), larger_paths.end())
            << path;
      }
    }
    larger_paths = paths;
  }
}

TEST_F(TaskContextTest, SmartModeShowsShortFilesWholeAndLongOnesWithKeyFunctions) {
  std::string long_file;
  // 201 comment lines make util.rs long before helper's definition.
  for (int i = 0; i < 201; ++i) long_file += "// line\n";
  const size_t start = long_file.size();
  long_file += "pub fn helper() -> u32 {\n    7\n}\n";
  repo_.write("src/util.rs", long_file);
  std::vector<CodeNode> nodes = search_testing::fixture_nodes();
  // The third fixture node gets helper's new byte span; its end excludes the final newline.
  nodes[2].span.start_byte = static_cast<uint32_t>(start);
  nodes[2].span.end_byte = static_cast<uint32_t>(long_file.size() - 1);
  table_ = SymbolTable::from_records(nodes);
  const std::vector<std::string> named = {"src/util.rs"};
  const std::vector<ranking::ScoredNode> ranking = {ranked("util::helper")};
  const TaskContext context =
      build({"task", Intent::Modify, named, ranking, 100000, TaskContextMode::Smart});
  ASSERT_EQ(context.target_files.size(), 1u);
  EXPECT_EQ(context.target_files[0].detail, "smart");
  // Smart mode appends the ranked symbols' full source under a heading, each led by its qualified
  // name.
  EXPECT_TRUE(context.target_files[0].content.ends_with(
      "// ── Key functions (full source) ──\n\n// util::helper\npub fn helper() -> u32 {\n    "
      "7\n}\n\n"));
  const TaskContext no_keys =
      build({"task", Intent::Modify, named, {}, 100000, TaskContextMode::Smart});
  // With no ranked symbol there are no key functions, and the long file falls back to its
  // skeleton.
  EXPECT_EQ(no_keys.target_files[0].detail, "skeleton");
}

}  // namespace
}  // namespace tw::capsule
