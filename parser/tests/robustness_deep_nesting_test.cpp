// Declarations nested tens of thousands deep: the parse run stays linear and its names short,
// while the shallow levels keep their usual nodes.
#include "tw/parser/parser.h"

#include "parse_helpers.h"
#include <gtest/gtest.h>

#include <string>

namespace tw {
namespace {

// Smaller in unoptimised builds, still far past what the bound below allows without the fix.
#ifdef NDEBUG
constexpr size_t kDepth = 10'000;
#else
constexpr size_t kDepth = 6'000;
#endif

struct NestingCase {
  std::string path;
  std::string open;   // one level
  std::string inner;  // the innermost body
  std::string close;  // one level
  std::string outer_fqn;
  std::string second_fqn;
};

std::string nested(const NestingCase& c) {
  std::string text;
  for (size_t i = 0; i < kDepth; ++i) text += c.open;
  text += c.inner;
  for (size_t i = 0; i < kDepth; ++i) text += c.close;
  return text;
}

size_t total_text(const ParsedFile& parsed) {
  size_t total = 0;
  for (const CodeNode& n : parsed.nodes) total += n.fqn.text.size();
  for (const CodeEdge& e : parsed.edges) total += e.source.text.size() + e.target.text.size();
  return total;
}

TEST(Regression, DeeplyNestedDeclarationsKeepNamesLinear) {
  const NestingCase cases[] = {
      {"Deep.java", "class C{", "void m(){ f(); }", "}", "Deep::C", "Deep::C::C"},
      {"Deep.cs", "class C{", "void M(){ F(); }", "}", "Deep::C", "Deep::C::C"},
      {"deep.cpp", "struct C{", "void m(){ f(); }", "};", "", ""},
      {"deep.ts", "namespace N{", "function f(){ g(); }", "}", "", ""},
      {"deep.rs", "mod m{", "fn f(){ g(); }", "}", "", ""},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.path);
    const ParsedFile parsed = testing::parse_one(c.path, nested(c));
    // Without a bound the names alone would take kDepth^2 bytes (hundreds of megabytes).
    EXPECT_LT(total_text(parsed), size_t{16} << 20);
    if (c.outer_fqn.empty()) continue;
    ASSERT_GE(parsed.nodes.size(), 2u);
    EXPECT_LT(parsed.nodes.size(), kDepth);
    EXPECT_EQ(parsed.nodes[0].fqn.text, c.outer_fqn);
    EXPECT_EQ(parsed.nodes[1].fqn.text, c.second_fqn);
    EXPECT_EQ(parsed.nodes[1].parent_fqn, c.outer_fqn);
  }
}

}  // namespace
}  // namespace tw
