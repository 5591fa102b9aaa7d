/*
 * Tests name_similarity and find_related on small hand-built graphs whose score lines are pinned
 * exactly, then checks find_related against naive_related, a direct reimplementation kept in this
 * file, on random graphs. Each test builds one node list and uses it for both CodeGraph::build and
 * SymbolTable::from_records, so graph and table describe the same symbols. The naive form reads
 * only the node list and the graph, so agreement shows that the real lookups pick the same
 * records, candidates, scores and order. Results go through lines, so a whole ranking compares as
 * one list of strings.
 */
#include "tw/search/related.h"

#include "analysis_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <unordered_map>
#include <unordered_set>

namespace tw::related {
namespace {

using analysis_testing::edge;
using analysis_testing::make;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Prints the score to two decimals, so scores that differ only past the second decimal give the
// same line; reasons keep their order.
std::vector<std::string> lines(const std::vector<RelatedResult>& results) {
  std::vector<std::string> out;
  for (const RelatedResult& result : results) {
    std::string line = fmt::format("{} {:.2f}", result.fqn, result.score);
    for (const std::string& reason : result.reasons) line += " " + reason;
    out.push_back(line);
  }
  return out;
}

// The file is what same-file candidates are matched on; every other field comes from make's
// defaults.
CodeNode in_file(std::string_view fqn, std::string_view file) {
  return make({.fqn = std::string(fqn), .file = file});
}

TEST(NameSimilarity, PrefixOrSuffixOverTheLongerName) {
  // Worked cases: parse_config and parse_args share the prefix "parse_", 6 of the longer name's 12
  // characters, giving 0.5; getX and setX share the suffix "etX", 3 of 4, giving 0.75; Foo and FOO
  // give 1.0, so case is ignored; ÄBC and äbd give 2/3, which counts the shared "äb" in
  // characters, not bytes; two empty names give 1.0 but one empty name gives 0.
  const std::tuple<const char*, const char*, double> cases[] = {
      {"parse_config", "parse_args", 0.5},
      {"Foo", "FOO", 1.0},
      {"", "", 1.0},
      {"abc", "xyz", 0.0},
      {"getX", "setX", 0.75},
      {"ÄBC", "äbd", 2.0 / 3},
      {"", "abc", 0.0},
  };
  for (const auto& [a, b, expected] : cases) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    EXPECT_DOUBLE_EQ(name_similarity(a, b), expected);
  }
}

// Only proximity scores here: the other last names share no prefix or suffix with "sym", and no
// two symbols have a caller in common. The walk follows edges both ways, so the caller and the
// callee both sit at one hop (0.4 × 1.0 = 0.40) and the far ones at two (0.4 × 0.5 = 0.20). The
// extra Imports edge adds no second entry. Equal scores are ordered by FQN, so callee comes before
// caller.
TEST(FindRelated, ProximityTwoHopsBothWays) {
  // caller -> sym -> callee; far_caller -> caller; callee -> far_callee, also by an import.
  const std::vector<CodeNode> nodes = {
      in_file("m::sym", "s.rs"), in_file("m::caller", "c.rs"), in_file("m::callee", "d.rs"),
      in_file("m::far_caller", "e.rs"), in_file("m::far_callee", "f.rs")};
  const CodeGraph graph = CodeGraph::build(
      nodes, {edge("m::caller", "m::sym"), edge("m::sym", "m::callee"),
              edge("m::sym", "m::callee", EdgeKind::Imports), edge("m::far_caller", "m::caller"),
              edge("m::callee", "m::far_callee")});
  const SymbolTable table = SymbolTable::from_records(nodes);
  EXPECT_THAT(
      lines(find_related("m::sym", graph, table, 10)),
      ElementsAre("m::callee 0.40 proximity=1.00", "m::caller 0.40 proximity=1.00",
                  "m::far_callee 0.20 proximity=0.50", "m::far_caller 0.20 proximity=0.50"));
  // The limit applies after sorting, so limit 1 keeps the best line.
  EXPECT_THAT(lines(find_related("m::sym", graph, table, 1)),
              ElementsAre("m::callee 0.40 proximity=1.00"));
  EXPECT_THAT(find_related("m::sym", graph, table, 0), IsEmpty());
  // An FQN that is neither in the graph nor in the table yields no candidates.
  EXPECT_THAT(find_related("m::nothing", graph, table, 10), IsEmpty());
}

// The edge b -> sym puts b at one hop, so it keeps proximity 1.0 even though sym -> a -> b also
// reaches it at two hops. lone has no edges; sharing sym's file gives t = 0.3 and a score of 0.3 ×
// 0.3 = 0.09.
TEST(FindRelated, FirstVisitWinsAndSameFile) {
  // b is a neighbour of sym and also two hops away (sym -> a -> b); lone shares sym's file only.
  const std::vector<CodeNode> nodes = {in_file("m::sym", "s.rs"), in_file("m::a", "a.rs"),
                                       in_file("m::b", "b.rs"), in_file("m::lone", "s.rs")};
  const CodeGraph graph = CodeGraph::build(
      nodes, {edge("m::sym", "m::a"), edge("m::a", "m::b"), edge("m::b", "m::sym")});
  EXPECT_THAT(lines(find_related("m::sym", graph, SymbolTable::from_records(nodes), 10)),
              ElementsAre("m::a 0.40 proximity=1.00", "m::b 0.40 proximity=1.00",
                          "m::lone 0.09 same_file"));
}

// other is two hops from sym through each c_i (0.4 × 0.5 = 0.20), and every c_i calls both. The
// shared-caller term is min(0.2 × n, 1.0): 1.0 for n = 5 and still 1.0 for n = 10. Both rounds
// therefore score 0.20 + 0.3 × 1.0 = 0.50, while the reason still reports the full count. Each c_i
// scores only 0.40, so limit 1 keeps other.
TEST(FindRelated, SharedCallersAreCapped) {
  for (int callers : {5, 10}) {
    SCOPED_TRACE(callers);
    std::vector<CodeNode> nodes = {in_file("m::sym", "s.rs"), in_file("m::other", "o.rs")};
    std::vector<CodeEdge> edges;
    for (int i = 0; i < callers; ++i) {
      const std::string caller = "m::c" + std::to_string(i);
      nodes.push_back(in_file(caller, "x" + std::to_string(i) + ".rs"));
      edges.push_back(edge(caller, "m::sym"));
      edges.push_back(edge(caller, "m::other"));
    }
    const CodeGraph graph = CodeGraph::build(nodes, edges);
    const auto results = find_related("m::sym", graph, SymbolTable::from_records(nodes), 1);
    EXPECT_THAT(lines(results), ElementsAre(fmt::format(
                                    "m::other 0.50 proximity=0.50 shared_callers={}", callers)));
  }
}

// ghost is a graph node but has no table record, so the result uses the fallback fields: name from
// the text after the last "::", kind "unknown", an empty file, and the proximity score 0.4.
TEST(FindRelated, CandidateWithoutNode) {
  const std::vector<CodeNode> graph_nodes = {in_file("m::sym", "s.rs"),
                                             in_file("x::y::ghost", "g.rs")};
  const CodeGraph graph = CodeGraph::build(graph_nodes, {edge("m::sym", "x::y::ghost")});
  const auto results =
      find_related("m::sym", graph, SymbolTable::from_records({graph_nodes[0]}), 10);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0],
            (RelatedResult{"x::y::ghost", "ghost", "unknown", "", {"proximity=1.00"}, 0.4}));
}

// The breadth-first search, candidates and scores as first written: FQN sets, a linear scan of
// the node list per candidate and the graph's list queries. A repeated FQN stands for its last
// record, as in a table made of the list.
std::vector<RelatedResult> naive_related(const std::string& symbol, const CodeGraph& graph,
                                         const std::vector<CodeNode>& nodes, size_t limit) {
  // Scans the whole list and overwrites found on each match, so the last record with the FQN wins;
  // each lookup costs a full pass.
  auto table_node = [&](std::string_view fqn) -> const CodeNode* {
    const CodeNode* found = nullptr;
    for (const CodeNode& node : nodes) {
      if (node.fqn.text == fqn) found = &node;
    }
    return found;
  };
  // "m::sym" gives "sym"; an FQN without "::" is returned whole.
  auto last_part = [](std::string_view fqn) {
    const size_t colons = fqn.rfind("::");
    return std::string(colons == std::string_view::npos ? fqn : fqn.substr(colons + 2));
  };
  const CodeNode* target = table_node(symbol);
  std::unordered_map<std::string, double> proximity;
  // A symbol missing from the graph gets no proximity entries, leaving same-file nodes as its only
  // candidates.
  if (graph.node_index(symbol)) {
    // Seeding visited with the symbol keeps it from ever receiving a proximity of its own.
    std::unordered_set<std::string> visited = {symbol};
    std::deque<std::pair<std::string, int>> queue = {{symbol, 0}};
    bool stop = false;
    while (!queue.empty() && !stop) {
      const auto [current, depth] = queue.front();
      queue.pop_front();
      // Nodes reached at depth 2 are not expanded, so the walk stops at two hops: depth-0
      // expansions give 1.0 and depth-1 expansions give 0.5.
      if (depth >= 2) continue;
      for (const FQN& neighbour : graph.neighbors(current)) {
        // The bound is checked before each neighbour, so once visited holds 5000 entries the whole
        // walk ends, even partway through one node's list; the hub round of the random test
        // reaches this.
        if (visited.size() > 4999) {
          stop = true;
          break;
        }
        // insert reports false for a node already seen, so the first and shallowest visit fixes
        // its proximity.
        if (visited.insert(neighbour.text).second) {
          proximity[neighbour.text] = depth == 0 ? 1.0 : 0.5;
          queue.emplace_back(neighbour.text, depth + 1);
        }
      }
    }
  }
  // A set, so parallel edges from one caller count once.
  std::unordered_set<std::string> callers;
  for (const FQN& caller : graph.incoming(symbol)) callers.insert(caller.text);
  // std::set makes the candidates unique and orders them by FQN before scoring.
  std::set<std::string> candidates;
  for (const auto& [fqn, p] : proximity) candidates.insert(fqn);
  if (target) {
    for (const CodeNode& node : nodes) {
      if (node.fqn.text != symbol && node.file_path == target->file_path) {
        candidates.insert(node.fqn.text);
      }
    }
  }
  std::vector<RelatedResult> results;
  for (const std::string& fqn : candidates) {
    if (fqn == symbol) continue;
    RelatedResult result{fqn, last_part(fqn), "unknown", "", {}, 0.0};
    double score = 0.0;
    if (auto it = proximity.find(fqn); it != proximity.end()) {
      score = 0.4 * it->second;
      result.reasons.push_back(fmt::format("proximity={:.2f}", it->second));
    }
    const double s = name_similarity(last_part(symbol), last_part(fqn));
    if (s > 0) {
      score += 0.3 * s;
      result.reasons.push_back(fmt::format("name_similarity={:.2f}", s));
    }
    double t = 0.0;
    const CodeNode* node = table_node(fqn);
    // same_file needs table records for both symbols; a graph-only candidate never gets it.
    if (target && node && node->file_path == target->file_path) {
      result.reasons.emplace_back("same_file");
      t = 0.3;
    }
    std::unordered_set<std::string> theirs;
    for (const FQN& caller : graph.incoming(fqn)) theirs.insert(caller.text);
    size_t shared = 0;
    // Counts distinct callers of the candidate that also call the symbol.
    for (const std::string& caller : theirs) shared += callers.count(caller);
    if (shared > 0) {
      t += std::min(0.2 * static_cast<double>(shared), 1.0);
      result.reasons.push_back(fmt::format("shared_callers={}", shared));
    }
    score += 0.3 * t;
    // Written as a negated comparison, so a NaN score is dropped too; a lone same_file (0.09) or a
    // single shared caller (0.3 × 0.2 = 0.06) still passes.
    if (!(score > 0.05)) continue;
    result.score = score;
    // Without a record the result keeps its last-part name, "unknown" kind and empty file.
    if (node) {
      result.name = node->name;
      result.kind = std::string(to_string(node->kind));
      result.file_path = node->file_path;
    }
    results.push_back(result);
  }
  // Higher score first; exactly equal scores fall back to ascending FQN.
  std::sort(results.begin(), results.end(), [](const RelatedResult& a, const RelatedResult& b) {
    return a.score != b.score ? a.score > b.score : a.fqn < b.fqn;
  });
  if (results.size() > limit) results.resize(limit);
  return results;
}

// Random graphs with duplicate FQNs, unresolvable edges and (in the last round) a hub whose two
// hops reach past the visiting bound.
TEST(FindRelated, AgreesWithTheNaiveForm) {
  // A fixed seed makes each round's graph the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const bool hub = round == 11;
    // The hub round uses more nodes than the visiting bound allows, so one walk from node 0 must
    // stop early.
    const int count = hub ? 5300 : 40 + round * 10;
    std::vector<CodeNode> nodes;
    for (int i = 0; i < count; ++i) {
      // About one index in ten reuses the id i / 2, so some FQNs occur twice with different kinds
      // or files.
      const int id = random() % 10 == 0 ? i / 2 : i;  // some FQNs twice
      // Every last name starts with "fn_", so name_similarity is nonzero between most pairs and
      // adds to many scores.
      CodeNode node = make({.fqn = "m" + std::to_string(id % 5) + "::fn_" + std::to_string(id),
                            .kind = random() % 3 == 0 ? NodeKind::Method : NodeKind::Function,
                            .file = "f" + std::to_string(random() % 6) + ".rs"});
      nodes.push_back(std::move(node));
    }
    std::vector<CodeEdge> edges;
    const int edge_count = hub ? count * 2 : count * 3;
    for (int i = 0; i < edge_count; ++i) {
      // In the hub round the first count edges run from node 0 to each node in turn, including
      // node 0 itself.
      const int from = hub && i < count ? 0 : static_cast<int>(random() % count);
      const int to = hub && i < count ? i : static_cast<int>(random() % count);
      // About one edge in fifteen points at "missing", which is not a node.
      edges.push_back(edge(nodes[from].fqn.text,
                           random() % 15 == 0 ? "missing" : nodes[to].fqn.text,
                           random() % 4 == 0 ? EdgeKind::Imports : EdgeKind::Calls));
    }
    const CodeGraph graph = CodeGraph::build(nodes, edges);
    const SymbolTable table = SymbolTable::from_records(nodes);
    const int probes = hub ? 2 : 6;
    for (int probe = 0; probe < probes; ++probe) {
      // Probe 0 of the hub round starts from the hub itself.
      const std::string symbol =
          hub && probe == 0 ? nodes[0].fqn.text : nodes[random() % count].fqn.text;
      SCOPED_TRACE(symbol);
      // Probe 1 uses limit 3, so truncation after the sort is compared as well.
      const size_t limit = probe == 1 ? 3 : 100000;
      EXPECT_EQ(find_related(symbol, graph, table, limit),
                naive_related(symbol, graph, nodes, limit));
    }
  }
}

}  // namespace
}  // namespace tw::related
