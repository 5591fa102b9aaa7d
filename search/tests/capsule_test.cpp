/*
 * Checks capsule building against the shared Rust fixture and small hand-made repositories. The
 * cases cover exact compact and markdown renderings with pivot, adjacent and supporting tiers,
 * plus the empty ranking and zero budget. They follow a pivot shrinking from full source to
 * skeleton to signature line as the budget falls, and the fallbacks for unreadable files and bad
 * spans. They also check that later tiers stay within what the first pivot leaves, and that
 * adjacent class methods render as skeletons in TypeScript, JavaScript and C#.
 */
#include "tw/search/capsule.h"

#include "search_fixture.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tw::capsule {
namespace {

using search_testing::ranked;

// The fixture supplies table_, graph_, repo_ and files() over the Rust fixture repository.
class CapsuleTest : public search_testing::SearchFixture {};

TEST_F(CapsuleTest, GoldenRenderings) {
  // Only parse_config is ranked; the golden text shows load, which it calls, as adjacent and
  // helper as supporting, 111 tokens of 1000 in all.
  const std::vector<ranking::ScoredNode> ranking = {ranked("engine::parse_config")};
  const ContextCapsule capsule = build_capsule(ranking, table_, graph_, 1000, files());
  EXPECT_EQ(capsule.to_compact(), R"(CTX 111/1000 tokens

[P] engine::parse_config (src/engine.rs:parse_config, 3L, C2)
pub fn parse_config(path: &str) -> Config {
    load(path)
}

[A] engine::load (src/engine.rs:load, skeleton)
fn load(path: &str) -> Config { ... (4 lines) }

[S] util::helper (src/util.rs)
pub fn helper() -> u32 { ... (3 lines) }

)");
  EXPECT_EQ(capsule.to_markdown(), R"(# Context Capsule (111/1000 tokens)

## Pivot Files (Full Source)

### `engine::parse_config` (src/engine.rs) (~15 tokens | complexity: 2 | 3 lines)
```
pub fn parse_config(path: &str) -> Config {
    load(path)
}
```

## Adjacent (Skeleton)

### `engine::load` (src/engine.rs) (~12 tokens | complexity: 1 | 4 lines)
```
fn load(path: &str) -> Config { ... (4 lines) }
```

## Supporting (Minimal Skeleton)

### `util::helper` (src/util.rs) (~10 tokens)
```
pub fn helper() -> u32 { ... (3 lines) }
```

)");
  // FQNs come in tier order: pivot, adjacent, supporting.
  EXPECT_EQ(capsule.all_fqns(),
            (std::vector<std::string>{"engine::parse_config", "engine::load", "util::helper"}));
}

TEST_F(CapsuleTest, EmptyRankingAndZeroBudget) {
  // With nothing ranked, both renderings are just the header line and a blank line.
  const ContextCapsule empty = build_capsule({}, table_, graph_, 500, files());
  EXPECT_EQ(empty.to_compact(), "CTX 0/500 tokens\n\n");
  EXPECT_EQ(empty.to_markdown(), "# Context Capsule (0/500 tokens)\n\n");
  const std::vector<ranking::ScoredNode> ranking = {ranked("engine::parse_config")};
  // A zero budget yields no entries and a zero total even with a known node ranked.
  const ContextCapsule zero = build_capsule(ranking, table_, graph_, 0, files());
  EXPECT_EQ(zero.total_tokens, 0u);
  EXPECT_TRUE(zero.all_fqns().empty());
}

TEST_F(CapsuleTest, PivotThatDoesNotFitComesAsSkeletonThenSignatureLine) {
  // The pivot share of the budget against what engine::load costs with its headings: 44 tokens in
  // full, 38 as skeleton, 34 as its signature line. An unknown FQN first uses nothing.
  struct Case {
    uint64_t budget;
    std::optional<std::string> content;
  };
  // Budgets fall case by case: 90 and 85 keep the full source, 83 drops to the skeleton, 72 and 60
  // keep only the signature line, and 35 yields no pivot.
  const Case cases[] = {
      {90, "fn load(path: &str) -> Config {\n    helper();\n    Config::default()\n}"},
      // A share of exactly 44 tokens still takes the full source.
      {85, "fn load(path: &str) -> Config {\n    helper();\n    Config::default()\n}"},
      {83, "fn load(path: &str) -> Config { ... (4 lines) }"},
      {72, "fn load(path: &str) -> Config"},
      // The first-ranked pivot's signature line may take the whole working budget.
      {60, "fn load(path: &str) -> Config"},
      {35, std::nullopt},
  };
  // nowhere::x is not in the table; ranking it first checks that an unknown FQN is skipped without
  // spending budget.
  const std::vector<ranking::ScoredNode> ranking = {ranked("nowhere::x"), ranked("engine::load")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    const ContextCapsule capsule = build_capsule(ranking, table_, graph_, c.budget, files());
    // No expected content means no pivot at all.
    if (!c.content) {
      EXPECT_TRUE(capsule.pivots.empty());
      continue;
    }
    ASSERT_EQ(capsule.pivots.size(), 1u);
    EXPECT_EQ(capsule.pivots[0].fqn, "engine::load");
    EXPECT_EQ(capsule.pivots[0].content, *c.content);
  }
}

TEST_F(CapsuleTest, UnreadableFilesGiveSignatures) {
  const std::vector<ranking::ScoredNode> ranking = {ranked("util::helper")};
  // The file is replaced by a named pipe at the same path, so it exists but is not a regular file.
  repo_.remove("src/util.rs");
  ASSERT_EQ(::mkfifo(repo_.path("src/util.rs").c_str(), 0600), 0);  // must not block
  const ContextCapsule capsule = build_capsule(ranking, table_, graph_, 1000, files());
  ASSERT_EQ(capsule.pivots.size(), 1u);
  EXPECT_EQ(capsule.pivots[0].content, "pub fn helper() -> u32");
  // Index 2 of the fixture table is util::helper, whose signature stands in for the unreadable
  // source.
  EXPECT_EQ(read_node_source(table_.symbols()[2], files()), "pub fn helper() -> u32");
}

TEST_F(CapsuleTest, BadSpanShowsWholeFile) {
  CodeNode node = search_testing::fixture_nodes()[2];
  // An end byte past the end of util.rs yields the whole file.
  node.span.end_byte = 1000;
  const SymbolTable past_end = SymbolTable::from_records({node});
  EXPECT_EQ(read_node_source(past_end.symbols()[0], files()), search_testing::kUtil);
  node.span.start_byte = 5;
  // A start after the end also yields the whole text.
  node.span.end_byte = 4;
  const SymbolTable reversed = SymbolTable::from_records({node});
  EXPECT_EQ(node_span(reversed.symbols()[0], search_testing::kUtil), search_testing::kUtil);
  // An empty file yields empty source, not the signature.
  repo_.write("src/util.rs", "");
  EXPECT_EQ(read_node_source(table_.symbols()[2], files()), "");
}

// A first pivot whose signature line alone takes most of the working budget leaves the later
// tiers only what remains: the capsule never costs more than its budget.
TEST(CapsuleBudget, LaterTiersTakeNoMoreThanTheFirstPivotLeft) {
  // 24 parameters make the signature line long enough to take most of a small working budget, and
  // 40 body lines make the full source costlier still.
  std::string source = "pub fn pivot(";
  for (int i = 0; i < 24; ++i) source += "value_" + std::to_string(i) + ": u32, ";
  source += ") -> u32 {\n";
  for (int i = 0; i < 40; ++i) source += "    let v" + std::to_string(i) + " = value_0;\n";
  source += "    a() + b() + c()\n}\n";
  std::vector<CodeNode> nodes = {search_testing::span_node(
      "lib::pivot", "pivot", "src/lib.rs", source, source.substr(0, source.size() - 1), 3, true)};
  std::vector<CodeEdge> edges;
  for (const std::string name : {"a", "b", "c"}) {
    const std::string body = "fn " + name + "() -> u32 { 1 }";
    // Each callee's text is appended before its node is made, so the span lookup finds it in
    // source; the repository gets the final text with all three.
    source += body + "\n";
    nodes.push_back(
        search_testing::span_node("lib::" + name, name, "src/lib.rs", source, body, 1, false));
    edges.push_back(
        {FQN("lib::pivot"), FQN("lib::" + name), EdgeKind::Calls, "src/lib.rs", std::nullopt});
  }
  testing::TempRepo repo({{"src/lib.rs", source}});
  auto files = search::RepoFiles::open(repo.root(), 1 << 20);
  ASSERT_TRUE(files) << files.error();
  const SymbolTable symbols = SymbolTable::from_records(nodes);
  const CodeGraph graph = CodeGraph::build(nodes, edges);
  const std::vector<ranking::ScoredNode> ranking = {ranked("lib::pivot")};
  // Every budget from 1 to 200 is tried, and the first overrun stops the test with the rendering.
  for (uint64_t budget = 1; budget <= 200; ++budget) {
    const ContextCapsule capsule = build_capsule(ranking, symbols, graph, budget, *files);
    ASSERT_LE(capsule.total_tokens, budget) << capsule.to_compact();
  }
}

TEST(CapsuleMembers, AdjacentMethodsOfClassesShowTheirSkeleton) {
  struct Case {
    Language language;
    std::string_view path;
    std::string_view source;
    std::string_view caller;
    std::string_view method;
    std::string_view callee;
    std::string_view shown;
  };
  const Case cases[] = {
      {Language::TypeScript, "src/cart.ts",
       "function price(n: number): number {\n  return n;\n}\n"
       "class Cart {\n  total(): number {\n    return price(1);\n  }\n}\n",
       "cart::Cart::total", "total(): number {\n    return price(1);\n  }",
       "function price(n: number): number {",
       "[A] cart::Cart::total (src/cart.ts:total, skeleton)\ntotal(): number { ... (3 lines) }"},
      {Language::JavaScript, "src/basket.js",
       "function weigh(item) {\n  return 1;\n}\n"
       "class Basket {\n  heaviest(items) {\n    return weigh(items[0]);\n  }\n}\n",
       "basket::Basket::heaviest", "heaviest(items) {\n    return weigh(items[0]);\n  }",
       "function weigh(item) {",
       "[A] basket::Basket::heaviest (src/basket.js:heaviest, skeleton)\n"
       "heaviest(items) { ... (3 lines) }"},
      {Language::CSharp, "src/Program.cs",
       "class Program\n{\n    static void Main(string[] args)\n    {\n        Greet();\n    }\n"
       "    static void Greet()\n    {\n    }\n}\n",
       "Program::Program::Main", "static void Main(string[] args)\n    {\n        Greet();\n    }",
       "static void Greet()\n    {\n    }",
       "[A] Program::Program::Main (src/Program.cs:Main, skeleton)\n"
       "static void Main(string[] args) { ... (3 lines) }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::TempRepo repo({{c.path, c.source}});
    // The module is the text between "src/" and the first dot: "src/cart.ts" gives "cart",
    // "src/Program.cs" gives "Program".
    const std::string module(c.path.substr(4, c.path.find('.') - 4));
    CodeNode caller =
        search_testing::span_node(c.caller, "caller", c.path, c.source, c.method, 1, false);
    CodeNode callee = search_testing::span_node(module + "::callee", "callee", c.path, c.source,
                                                c.callee, 0, false);
    caller.language = callee.language = c.language;
    const std::vector<CodeNode> nodes = {caller, callee};
    const std::vector<CodeEdge> edges = {
        {caller.fqn, callee.fqn, EdgeKind::Calls, std::string(c.path), std::nullopt}};
    auto files = search::RepoFiles::open(repo.root(), 1 << 20);
    ASSERT_TRUE(files) << files.error();
    // Only the callee is ranked, so the caller method appears only as adjacent through its Calls
    // edge.
    const std::vector<ranking::ScoredNode> ranking = {ranked(callee.fqn.text)};
    const ContextCapsule capsule = build_capsule(ranking, SymbolTable::from_records(nodes),
                                                 CodeGraph::build(nodes, edges), 1000, *files);
    // Looks for the shown header and one-line skeleton followed by a blank line. In the C# case
    // the multi-line Main body still folds to "{ ... (3 lines) }".
    EXPECT_NE(capsule.to_compact().find(std::string(c.shown) + "\n\n"), std::string::npos)
        << capsule.to_compact();
  }
}

}  // namespace
}  // namespace tw::capsule
