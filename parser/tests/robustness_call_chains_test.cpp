// Calls on calls, tens of thousands long: every callee holds the whole chain before it, so the
// edges must neither copy nor keep that text once per call.
#include "tw/parser/parser.h"

#include "parse_helpers.h"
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

}  // namespace
}  // namespace tw
