// Calls on calls, tens of thousands long: every callee holds the whole chain before it, so the
// edges must neither copy nor keep that text once per call.
#include "tw/parser/parser.h"

#include "edge_extractor/chained_calls.h"
#include "edge_extractor/walk.h"
#include "parse_helpers.h"
#include "syntax/kind_table.h"
#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// Smaller in unoptimised builds, still far past what the bound below allows without the fix.
#ifdef NDEBUG
constexpr int kLinks = 20'000;
#else
constexpr int kLinks = 8'000;
#endif

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

size_t edge_text(const ParsedFile& parsed) {
  size_t total = 0;
  for (const CodeEdge& e : parsed.edges) total += e.source.text.size() + e.target.text.size();
  return total;
}

TEST(Regression, CallChainsKeepEdgeTextLinear) {
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"member.ts", "x" + repeat(".f()", kLinks) + ";\n"},
      {"curried.ts", "f" + repeat("()", kLinks) + ";\n"},
      {"member.py", "x" + repeat(".f()", kLinks) + "\n"},
      {"curried.py", "f" + repeat("()", kLinks) + "\n"},
      {"curried.c", "void m(void) { f" + repeat("()", kLinks) + "; }\n"},
      {"member.rs", "fn m() { x" + repeat(".f()", kLinks) + "; }\n"},
      {"member.go", "package p\nfunc m() { x" + repeat(".F()", kLinks) + " }\n"},
      {"Member.java", "class A { void m() { x" + repeat(".f()", kLinks) + "; } }\n"},
      {"Member.cs", "class A { void M() { x" + repeat(".F()", kLinks) + "; } }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ParsedFile parsed = testing::parse_one(c.path, c.text);
    EXPECT_FALSE(parsed.edges.empty());
    // Kept once per call, the callees alone would take kLinks^2 bytes (hundreds of megabytes).
    EXPECT_LT(edge_text(parsed), size_t{8} << 20);
  }
}

// Each call of a function repeats the function's name as its edge's source: a name of thousands
// of characters called from every line would keep the name once per call.
TEST(Regression, CallsInALongNamedFunctionKeepEdgeTextLinear) {
  const std::string name(4000, 'f');
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"long.ts", "function " + name + "() {\n" + repeat("a();\n", kLinks) + "}\n"},
      {"long.py", "def " + name + "():\n" + repeat("    a()\n", kLinks)},
      {"long.rs", "fn " + name + "() {\n" + repeat("m!(a(x));\n", kLinks) + "}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ParsedFile parsed = testing::parse_one(c.path, c.text);
    EXPECT_FALSE(parsed.edges.empty());
    // Kept once per call, the sources alone would take 4000 * kLinks bytes.
    EXPECT_LT(edge_text(parsed), size_t{16} << 20);
  }
}

// A call on a call's result keeps its callee's text and the inner call's until the file is
// walked: both count against what the file's calls may keep, or a chain of such calls would hold
// every prefix of itself. Here the two texts are "a.b().c" and "a.b", 10 bytes.
TEST(Regression, ChainedCallTextCountsAgainstTheFileBudget) {
  constexpr std::string_view kSource = "a.b().c();\n";
  constexpr size_t kTexts = 10;
  const testing::OwnedTree tree = testing::parse_tree("chain.ts", kSource);
  ASSERT_NE(tree.tree, nullptr);
  const TSNode root = ts_tree_root_node(tree.tree.get());
  const TSNode outer = ts_node_named_child(ts_node_named_child(root, 0), 0);
  ASSERT_STREQ(ts_node_type(outer), "call_expression");
  const edge_extractor::FileSymbols symbols;
  struct Case {
    size_t left;
    bool kept;
  };
  for (const Case c : {Case{kTexts - 1, false}, Case{kTexts, true}, Case{kTexts + 1, true}}) {
    SCOPED_TRACE(c.left);
    edge_extractor::Walk w{
        tree.content,
        "chain.ts",
        "chain",
        Language::TypeScript,
        syntax::kind_table(Language::TypeScript, ts_tree_language(tree.tree.get())),
        symbols};
    w.frames.push_back(edge_extractor::Frame{outer});
    w.callee_text_left = c.left;
    edge_extractor::note_chained_call(w, 0);
    EXPECT_EQ(w.chained_calls.size(), c.kept ? 1u : 0u);
    EXPECT_EQ(w.callee_text_left, c.kept ? c.left - kTexts : c.left);
  }
}

}  // namespace
}  // namespace tw
