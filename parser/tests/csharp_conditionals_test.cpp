// The text a C# file is parsed as: the first branch of each conditional group, the directives and
// the other branches blanked, every offset kept.
#include "languages/csharp_conditionals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw {
namespace {

// The text with the lines of the given numbers (from 0) blanked, line breaks, carriage returns and
// a leading byte order mark kept; none for no line.
std::optional<std::string> with_blank_lines(const std::string& text,
                                            const std::vector<int>& lines) {
  if (lines.empty()) return std::nullopt;
  std::string out = text;
  int line = 0;
  for (size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; at < out.size(); ++at) {
    if (out[at] == '\n') {
      ++line;
      continue;
    }
    for (const int blank : lines) {
      if (blank == line && out[at] != '\r') out[at] = ' ';
    }
  }
  return out;
}

TEST(CSharpConditionals, OnlyTheFirstBranchOfEachGroupIsLeft) {
  struct Case {
    std::string source;
    std::vector<int> blanked;  // line numbers from 0
  };
  const Case cases[] = {
      {"class A { }\n", {}},
      {"#if A\na();\n#elif B\nb();\n#else\nc();\n#endif\nd();\n", {0, 2, 3, 4, 5, 6}},
      // Nested groups: inside a skipped branch, every line goes.
      {"#if A\n#if B\nx();\n#else\ny();\n#endif\n#else\n#if C\nz();\n#endif\n#endif\n",
       {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"  #  if A\nx();\n\t#endif // A\n", {0, 2}},
      {"\xEF\xBB\xBF#if A\nx();\n#else\ny();\n#endif\n", {0, 2, 3, 4}},
      // A group left open runs to the end of the text.
      {"#if A\nx();\n#else\ny();\n", {0, 2, 3}},
      {"#if A\r\nx();\r\n#else\r\ny();\r\n#endif\r\n", {0, 2, 3, 4}},
      // Directives in comments and literals are none; a string may hold a comment's opening.
      {"/*\n#if A\n*/\nx();\n", {}},
      {"var s = @\"\n#if A\n\"\"\n#endif\";\n", {}},
      {"var s = \"\"\"\n#if A\n\"\";\n#endif\n\"\"\";\n", {}},
      {"var s = \"/*\";\n#if A\nx();\n#else\ny();\n#endif\n", {1, 3, 4, 5}},
      {"var c = '\"';\n#if A\nx();\n#endif\n", {1, 3}},
      // Other directives and a group's stray end stay as written.
      {"#region R\nx();\n#endregion\n#pragma warning disable 1\n", {}},
      {"#endif\nx();\n#else\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(languages::csharp_conditionals::first_branches(c.source),
              with_blank_lines(c.source, c.blanked));
  }
}

}  // namespace
}  // namespace tw
