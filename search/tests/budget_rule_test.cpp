// The token budget holds: whatever the tree and the budget, no capsule or task context rendering
// is larger than its budget plus its first line. Trees: a helper called by many class methods
// (whose skeletons are short), the small Rust repository, and one oversized function.
#include "tw/core/tokens.h"
#include "tw/search/capsule.h"
#include "tw/search/task_context.h"

#include "search_fixture.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>
#include <vector>

namespace tw::capsule {
namespace {

using search_testing::ranked;

// Everything one budget run needs. The files are written into a temporary repository, the nodes
// and edges build the table and graph, and the ranking feeds both builders; the name only labels
// failures.
struct Tree {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<CodeNode> nodes;
  std::vector<CodeEdge> edges;
  std::vector<ranking::ScoredNode> ranking;
};

// The span must appear in source: its first occurrence gives the byte offsets. The signature is
// the span up to " {", or the whole span when it has none. line_count is the number of newlines
// plus one, so a three-line span gives 3.
CodeNode ts_node(std::string fqn, std::string name, std::string file, std::string_view source,
                 std::string_view span, NodeKind kind) {
  CodeNode node;
  node.fqn = FQN(std::move(fqn));
  node.name = std::move(name);
  node.file_path = std::move(file);
  node.kind = kind;
  node.language = Language::TypeScript;
  const size_t start = source.find(span);
  node.span.start_byte = static_cast<uint32_t>(start);
  node.span.end_byte = static_cast<uint32_t>(start + span.size());
  node.signature = std::string(span.substr(0, span.find(" {")));
  node.body_hash = std::string(64, 'a');
  node.line_count = static_cast<uint32_t>(std::count(span.begin(), span.end(), '\n') + 1);
  node.is_exported = true;
  return node;
}

// `hubHelper` and `callers` classes, each with one method that calls it.
Tree hub_tree(size_t callers) {
  // Only hubHelper is ranked, so the 1500 caller methods can reach a rendering only through their
  // Calls edges.
  Tree tree{"hub", {}, {}, {}, {ranked("hub::hubHelper")}};
  const std::string hub = "export function hubHelper(x: number): number {\n  return x + 1;\n}\n";
  tree.files.emplace_back("src/hub.ts", hub);
  tree.nodes.push_back(ts_node("hub::hubHelper", "hubHelper", "src/hub.ts", hub,
                               "export function hubHelper(x: number): number {\n  return x + 1;\n}",
                               NodeKind::Function));
  std::string users;
  std::vector<std::pair<std::string, std::string>> methods;
  for (size_t i = 0; i < callers; ++i) {
    // Doubled braces print literal braces. For i = 0 this gives "total0(): number {\n    return
    // hubHelper(0);\n  }", whose index makes it unique within users.ts, so ts_node finds the right
    // one.
    const std::string method =
        fmt::format("total{}(): number {{\n    return hubHelper({});\n  }}", i, i);
    users += fmt::format("export class Cart{} {{\n  {}\n}}\n", i, method);
    methods.emplace_back(fmt::format("users::Cart{}::total{}", i, i), method);
  }
  tree.files.emplace_back("src/users.ts", users);
  for (const auto& [fqn, method] : methods) {
    // The name is what follows the last ':', e.g. "total7" from "users::Cart7::total7".
    tree.nodes.push_back(ts_node(fqn, fqn.substr(fqn.rfind(':') + 1), "src/users.ts", users, method,
                                 NodeKind::Method));
    tree.edges.push_back(
        {FQN(fqn), FQN("hub::hubHelper"), EdgeKind::Calls, "src/users.ts", std::nullopt});
  }
  return tree;
}

Tree rust_tree() {
  // The shared Rust fixture, ranked as parse_config, load, helper.
  Tree tree{"rust",
            {},
            search_testing::fixture_nodes(),
            search_testing::fixture_edges(),
            {ranked("engine::parse_config"), ranked("engine::load"), ranked("util::helper")}};
  tree.files.emplace_back("src/engine.rs", search_testing::kEngine);
  tree.files.emplace_back("src/util.rs", search_testing::kUtil);
  return tree;
}

// One function of 400 lines that calls a small one in another file.
Tree large_tree() {
  std::string big = "export function big(): number {\n";
  // 400 body lines plus the header and return lines make big 402 lines long.
  for (int i = 0; i < 400; ++i) big += fmt::format("  const v{} = small({});\n", i, i);
  big += "  return 0;\n}";
  const std::string small = "export function small(x: number): number {\n  return x;\n}";
  // Each file gets a trailing newline that the node spans, cut from the text without it, do not
  // cover.
  Tree tree{"large",
            {{"src/big.ts", big + "\n"}, {"src/small.ts", small + "\n"}},
            {},
            {},
            {ranked("big::big"), ranked("small::small")}};
  tree.nodes.push_back(ts_node("big::big", "big", "src/big.ts", big, big, NodeKind::Function));
  tree.nodes.push_back(
      ts_node("small::small", "small", "src/small.ts", small, small, NodeKind::Function));
  tree.edges.push_back(
      {FQN("big::big"), FQN("small::small"), EdgeKind::Calls, "src/big.ts", std::nullopt});
  return tree;
}

// The tokens of a rendering beyond its first line and the blank line after it.
uint64_t tokens_past_first_line(const std::string& text) {
  // Skips the header line and the blank line after it. "CTX 0/500 tokens\n\n" leaves nothing to
  // count, and text without a blank line is counted whole.
  const size_t end = text.find("\n\n");
  return estimate_tokens(std::string_view(text).substr(end == std::string::npos ? 0 : end + 2));
}

TEST(BudgetRule, RenderingsStayWithinTheirBudget) {
  const Tree trees[] = {hub_tree(1500), rust_tree(), large_tree()};
  // From zero up, so the smallest budgets must render nothing past the header.
  const uint64_t budgets[] = {0, 20, 50, 100, 200, 500, 2000, 8000};
  for (const Tree& tree : trees) {
    testing::TempRepo repo;
    for (const auto& [path, text] : tree.files) repo.write(path, text);
    auto files = search::RepoFiles::open(repo.root(), 1 << 24);
    ASSERT_TRUE(files) << files.error();
    const SymbolTable table = SymbolTable::from_records(tree.nodes);
    const CodeGraph graph = CodeGraph::build(tree.nodes, tree.edges);
    for (const uint64_t budget : budgets) {
      SCOPED_TRACE(fmt::format("{} tree, budget {}", tree.name, budget));
      const ContextCapsule capsule = build_capsule(tree.ranking, table, graph, budget, *files);
      // The header is left out because it states the counts rather than content.
      EXPECT_LE(tokens_past_first_line(capsule.to_compact()), budget);
      EXPECT_LE(tokens_past_first_line(capsule.to_markdown()), budget);
      // The capsule's own total must obey the same bound.
      EXPECT_LE(capsule.total_tokens, budget);
      for (const Intent intent : {Intent::Explore, Intent::Modify}) {
        for (const TaskContextMode mode : {TaskContextMode::Full, TaskContextMode::Smart}) {
          // Every intent and mode pair is checked against the same budget and ranking.
          const TaskContextRequest request{"task", intent, {}, tree.ranking, budget, mode};
          const TaskContext context = build_task_context(request, table, graph, *files);
          EXPECT_LE(tokens_past_first_line(context.to_compact()), budget);
          EXPECT_LE(tokens_past_first_line(context.to_markdown()), budget);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tw::capsule
