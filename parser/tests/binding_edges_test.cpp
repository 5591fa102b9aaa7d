/*
 * Checks how the project rules' cross-layer bindings turn file text into edges. Each binding is
 * compiled through ProjectRules and then handed to extract_binding_edges. That function runs the
 * binding's regex over the content and makes one edge for each non-empty match, from
 * "<module>::L<line>" to a target filled in from the template's $n groups. The tests also cover
 * how edge kind strings are mapped, warnings about empty matches, the shared time and edge limits,
 * the target length bound, and count_binding_matches.
 */
#include "tw/parser/binding_edges.h"

#include "tw/core/log.h"
#include "tw/core/rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// One expected edge, compared field by field with the edge the extractor makes at the same
// position.
struct Expected {
  const char* source;
  const char* target;
  EdgeKind kind;
};

// One binding applied to one content string, with the edges it should make listed in order.
struct Case {
  const char* name;
  const char* pattern;
  const char* target_fqn;
  const char* edge_kind;
  const char* content;
  std::vector<Expected> edges;
};

// compile_bindings is a member of ProjectRules, so the bindings are wrapped in a rules object
// first; callers check the size of the compiled list.
std::vector<CompiledBinding> compile(const std::vector<CrossLayerBinding>& bindings) {
  ProjectRules rules;
  rules.bindings = bindings;
  return rules.compile_bindings();
}

// The layers are fixed because no test here depends on them; the name appears in the warnings,
// which some tests search for.
CrossLayerBinding binding(const char* pattern, const char* target_fqn, const char* edge_kind,
                          const char* name = "b") {
  CrossLayerBinding b;
  b.name = name;
  b.source_layer = "ui";
  b.target_layer = "api";
  b.pattern = pattern;
  b.target_fqn = target_fqn;
  b.edge_kind = edge_kind;
  return b;
}

TEST(BindingEdges, Table) {
  // Placeholders as the cases pin them down. $n takes the longest group number that exists: with
  // ten groups "$10-$1" gives "j-a", but with one group "$12" gives "x2". ${1} and $0 stay as
  // written, as does the $1 of a group that took no part. "$$1$" gives "$x$". Group text is pasted
  // in once and is not scanned again for $. The kinds "calls", "imports", "inherits" and
  // "implements" match only in that exact case; anything else gives Calls.
  const std::vector<Case> cases = {
      {"third line",
       R"(fetch\('/api/(\w+)'\))",
       "routes::$1",
       "calls",
       "a\nb\nfetch('/api/users')\n",
       {{"app::L3", "routes::users", EdgeKind::Calls}}},
      {"braces are no placeholder",
       R"(fetch\('/api/(\w+)'\))",
       "routes::${1}",
       "calls",
       "fetch('/api/users')",
       {{"app::L1", "routes::${1}", EdgeKind::Calls}}},
      {"$0 stays",
       R"(use\((\w+)\))",
       "x::$0::$1",
       "calls",
       "use(db)",
       {{"app::L1", "x::$0::db", EdgeKind::Calls}}},
      {"$10 is group ten",
       R"((a)(b)(c)(d)(e)(f)(g)(h)(i)(j))",
       "$10-$1",
       "calls",
       "abcdefghij",
       {{"app::L1", "j-a", EdgeKind::Calls}}},
      {"$12 with one group is group one then 2",
       R"(<(\w+)>)",
       "$12",
       "calls",
       "<x>",
       {{"app::L1", "x2", EdgeKind::Calls}}},
      {"captured text is not read again",
       R"((\S+) (\S+))",
       "$1-$2",
       "calls",
       "a$2 b",
       {{"app::L1", "a$2-b", EdgeKind::Calls}}},
      {"group that did not take part",
       R"((a)|(b))",
       "$1/$2",
       "calls",
       "b",
       {{"app::L1", "$1/b", EdgeKind::Calls}}},
      {"lone and trailing dollars",
       R"((x))",
       "$$1$",
       "calls",
       "x",
       {{"app::L1", "$x$", EdgeKind::Calls}}},
      {"imports",
       "import (\\w+)",
       "$1",
       "imports",
       "import os",
       {{"app::L1", "os", EdgeKind::Imports}}},
      {"inherits",
       "extends (\\w+)",
       "$1",
       "inherits",
       "extends Base",
       {{"app::L1", "Base", EdgeKind::Inherits}}},
      {"implements",
       "impl (\\w+)",
       "$1",
       "implements",
       "impl Show",
       {{"app::L1", "Show", EdgeKind::Implements}}},
      {"kind compared exactly", "x", "t", "Imports", "x", {{"app::L1", "t", EdgeKind::Calls}}},
      {"other stored kinds give calls",
       "x",
       "t",
       "type_reference",
       "x",
       {{"app::L1", "t", EdgeKind::Calls}}},
      {"line after the third line feed",
       "m",
       "t",
       "calls",
       "a\r\nb\nc\nm",
       {{"app::L4", "t", EdgeKind::Calls}}},
      {"match spanning lines takes its first line",
       "(?s)begin.*?end",
       "t",
       "calls",
       "x\nbegin\nmid\nend",
       {{"app::L2", "t", EdgeKind::Calls}}},
      {"every match on its own line",
       "call\\((\\w+)\\)",
       "$1",
       "calls",
       "call(a) call(b)\ncall(c)",
       {{"app::L1", "a", EdgeKind::Calls},
        {"app::L1", "b", EdgeKind::Calls},
        {"app::L2", "c", EdgeKind::Calls}}},
      {"caret anchors at the text start only",
       "^a",
       "t",
       "calls",
       "a\na",
       {{"app::L1", "t", EdgeKind::Calls}}},
      {"multi-line flag anchors at lines",
       "(?m)^a",
       "t",
       "calls",
       "a\na",
       {{"app::L1", "t", EdgeKind::Calls}, {"app::L2", "t", EdgeKind::Calls}}},
      {"unicode word class",
       "name=(\\w+)",
       "$1",
       "calls",
       "name=café",
       {{"app::L1", "café", EdgeKind::Calls}}},
      {"empty matches make no edge",
       "x*",
       "t",
       "calls",
       "axxé\nx",
       {{"app::L1", "t", EdgeKind::Calls}, {"app::L2", "t", EdgeKind::Calls}}},
      {"only empty matches", "(?:)", "t", "calls", "abc", {}},
      {"no match", "zzz", "t", "calls", "abc", {}},
  };
  // The module is always "app", so every source is "app::L<n>". Lines are counted from 1 by line
  // feeds alone ("a\r\nb\nc\nm" puts m on L4), and a match that spans lines takes the line where
  // it starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bindings = compile({binding(c.pattern, c.target_fqn, c.edge_kind)});
    ASSERT_EQ(bindings.size(), 1u);
    const auto edges =
        edge_extractor::extract_binding_edges(c.content, "src/app.ts", "app", bindings);
    // Checking the count first keeps the loop's indexing within both vectors.
    ASSERT_EQ(edges.size(), c.edges.size());
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].source.text, c.edges[i].source);
      EXPECT_EQ(edges[i].target.text, c.edges[i].target);
      EXPECT_EQ(edges[i].kind, c.edges[i].kind);
      EXPECT_EQ(edges[i].file_path, "src/app.ts");
      // A binding edge has no span; its line is given only in the source text.
      EXPECT_FALSE(edges[i].span.has_value());
    }
  }
}

// An empty binding list gives no edges, whatever the content.
TEST(BindingEdges, NoBindingsNoEdges) {
  EXPECT_TRUE(edge_extractor::extract_binding_edges("fetch('/api/x')", "a.ts", "a", {}).empty());
}

// Edges are grouped by binding: all of the first binding's matches in text order, then the
// second's, so two bindings times two calls give four edges.
TEST(BindingEdges, BindingsApplyInListOrder) {
  const auto bindings = compile({binding("(\\w+)\\(\\)", "first::$1", "calls"),
                                 binding("(\\w+)\\(\\)", "second::$1", "imports")});
  const auto edges = edge_extractor::extract_binding_edges("go()\nrun()", "a.ts", "a", bindings);
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_EQ(edges[0].target.text, "first::go");
  EXPECT_EQ(edges[1].target.text, "first::run");
  EXPECT_EQ(edges[1].source.text, "a::L2");
  EXPECT_EQ(edges[2].target.text, "second::go");
  EXPECT_EQ(edges[3].kind, EdgeKind::Imports);
}

// "x*" matches empty text at almost all of the 1002 positions but makes one edge, for "x"; "y"
// makes the other. The empty matches cause exactly one warning, which names 'loose' and the path,
// and 'tight' causes none.
TEST(BindingEdges, EmptyMatchesWarnOncePerBindingAndFile) {
  const auto bindings =
      compile({binding("x*", "t", "calls", "loose"), binding("y", "t", "calls", "tight")});
  log::ScopedCapture capture;
  const auto edges = edge_extractor::extract_binding_edges(std::string(1000, 'a') + "xy",
                                                           "src/a.ts", "a", bindings);
  EXPECT_EQ(edges.size(), 2u);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("'loose'"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("src/a.ts"), std::string::npos) << lines[0];
}

// On 1 MiB of letters, "\s*" matches only empty text, so no edge is made and exactly one warning
// line is logged.
TEST(Regression, EmptyMatchingPatternOnLargeFileMakesNoEdges) {
  const auto bindings = compile({binding("\\s*", "t", "calls")});
  log::ScopedCapture capture;
  const auto edges =
      edge_extractor::extract_binding_edges(std::string(1 << 20, 'a'), "big.ts", "big", bindings);
  EXPECT_TRUE(edges.empty());
  EXPECT_EQ(capture.lines().size(), 1u);
}

// The pattern can take quadratic time on a long run of letters, so the limits have to stop it.
TEST(Regression, BindingMatchingStopsAtTheDeadlineAndTheEdgeCap) {
  // Matches empty text at most positions and rescans every run of letters: quadratic in the run.
  const auto slow =
      compile({binding("[a-z]*Z|", "t", "calls", "slow"), binding("a", "t", "calls")});
  edge_extractor::BindingLimits spent;
  // A deadline of now has already passed when extraction begins, so no match is used and one log
  // line says the time budget is spent.
  spent.deadline = std::chrono::steady_clock::now();
  log::ScopedCapture capture;
  EXPECT_TRUE(
      edge_extractor::extract_binding_edges(std::string(1 << 20, 'a'), "big.ts", "big", slow, spent)
          .empty());
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find("Skipping the remaining binding matches in big.ts: the "
                                    "parse's time budget is spent"),
            std::string::npos)
      << capture.lines()[0];

  // With a cap of 3 on "aaaaab", the first binding's five matches stop after three and the "b"
  // binding adds nothing; the log reports 3 edges.
  const auto each = compile({binding("a", "t", "calls", "each"), binding("b", "u", "calls")});
  edge_extractor::BindingLimits capped;
  capped.max_edges = 3;
  log::ScopedCapture capped_capture;
  const auto edges = edge_extractor::extract_binding_edges("aaaaab", "a.ts", "a", each, capped);
  EXPECT_EQ(edges.size(), 3u);
  ASSERT_EQ(capped_capture.lines().size(), 1u);
  EXPECT_NE(capped_capture.lines()[0].find("the bindings made 3 edges"), std::string::npos);
}

// The edge cap used to count per binding: hundreds of bindings over one file made hundreds of
// times the cap.
TEST(Regression, EdgeCapCountsEveryBindingOfTheFileTogether) {
  // The cap is shared by all bindings of the file: "aabb" gives two edges from the first binding,
  // then one "u" edge from the second before the cap stops it.
  const auto two = compile({binding("a", "t", "calls", "first"), binding("b", "u", "calls")});
  edge_extractor::BindingLimits capped;
  capped.max_edges = 3;
  log::ScopedCapture capture;
  const auto edges = edge_extractor::extract_binding_edges("aabb", "a.ts", "a", two, capped);
  ASSERT_EQ(edges.size(), 3u);
  EXPECT_EQ(edges[2].target.text, "u");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].find(
                "Skipping the remaining binding matches in a.ts: the bindings made 3 edges"),
            std::string::npos)
      << capture.lines()[0];
}

// A long template, or a group that takes a long run of text, made every edge's target as long.
TEST(Regression, TargetsPastTheLengthBoundMakeNoEdge) {
  // One template, the length of the letter run the group takes, and the edges expected from each
  // of the two content lines.
  struct LengthCase {
    std::string target_fqn;
    size_t run;
    size_t edges;
  };
  // "t::" followed by 1021 bytes is exactly 1,024 bytes, the bound the log message names.
  const std::string fill(1021, 'x');
  const LengthCase cases[] = {
      {"t::$1", 1021, 1},                  // 1,024 bytes: at the bound
      {"t::$1", 1022, 0},                  // one byte past it
      {"t::" + fill + "$1", 1, 0},         // the template's own text counts
      {std::string(10000, 'T'), 1, 0},     // a long template without groups
      {"$1$1$1$1$1$1$1$1$1$1$1", 100, 0},  // a group used many times
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.target_fqn.substr(0, 20) + " " + std::to_string(c.run));
    // The empty target is replaced at once by the case's template, which may be any length.
    CrossLayerBinding b = binding("<([a-z]+)>", "", "calls", "long");
    b.target_fqn = c.target_fqn;
    const auto compiled = compile({b});
    // Two matching lines, so a template that passes gives two edges and one that fails drops both;
    // one warning then counts both dropped targets.
    const std::string content =
        "<" + std::string(c.run, 'a') + ">\n<" + std::string(c.run, 'b') + ">\n";
    log::ScopedCapture capture;
    const auto edges = edge_extractor::extract_binding_edges(content, "a.ts", "a", compiled);
    EXPECT_EQ(edges.size(), 2 * c.edges);
    if (c.edges == 0) {
      ASSERT_EQ(capture.lines().size(), 1u);
      EXPECT_NE(capture.lines()[0].find("Binding 'long' filled 2 targets longer than 1024 bytes "
                                        "in a.ts; no edges made for those"),
                std::string::npos)
          << capture.lines()[0];
    } else {
      EXPECT_TRUE(capture.lines().empty());
      // A target at the bound is kept in full, which shows the bound includes its last byte.
      EXPECT_EQ(edges[0].target.text.size(), edge_extractor::kMaxBindingTargetBytes);
    }
  }
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// count_binding_matches counts one binding's matches up to limits.max_edges. Empty matches count,
// one per position: "x*" on "ab" counts at 0, 1 and 2, giving 3. On "éaé" it counts "é", empty
// before "a", "é" and empty at the end, giving 4. cut_short is set only when a match remains past
// the cap.
TEST(CountBindingMatches, Table) {
  struct CountCase {
    const char* pattern;
    std::string content;
    size_t max_matches;
    size_t matches;
    bool cut_short;
  };
  const std::vector<CountCase> cases = {
      {"api\\.get", "api.get(1)\napi.get(2)", 10, 2, false},
      {"aa", "aaaaa", 10, 2, false},  // non-overlapping
      {"x*", "ab", 10, 3, false},     // empty matches count, one per position
      {"é*", "éaé", 10, 4, false},    // and step over whole characters
      {"nothing", "text", 10, 0, false},
      {"a", "aaaa", 3, 3, true},  // the cap cuts the count short
      {"a", "aaa", 3, 3, false},  // reaching the cap at the end is no cut
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.pattern + std::string(" in ") + c.content);
    const std::vector<CompiledBinding> compiled = compile({binding(c.pattern, "t", "calls")});
    ASSERT_EQ(compiled.size(), 1u);
    edge_extractor::BindingLimits limits;
    limits.max_edges = c.max_matches;
    const auto count = edge_extractor::count_binding_matches(c.content, compiled[0], limits);
    EXPECT_EQ(count.matches, c.matches);
    EXPECT_EQ(count.cut_short, c.cut_short);
  }
  edge_extractor::BindingLimits spent;
  // A deadline that has already passed stops counting before the first match, which still counts
  // as cut short.
  spent.deadline = std::chrono::steady_clock::now();
  const auto stopped =
      edge_extractor::count_binding_matches("aaa", compile({binding("a", "t", "calls")})[0], spent);
  EXPECT_EQ(stopped.matches, 0u);
  EXPECT_TRUE(stopped.cut_short);
}

}  // namespace
}  // namespace tw
