/*
 * Checks the C adapter's reading of function definitions, doc comments and includes against small
 * sources, with one table of expected results per test. Each case is parsed on its own with the
 * real grammar. The first node of the wanted kind is then found, and every adapter call is
 * compared with its expected field. The last test gives the adapter a declarator a hundred
 * thousand levels deep and checks that it is read without overflowing.
 */
#include "adapter_fixture.h"
#include "languages/c_lang.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using testing_adapters::parse;
namespace c_lang = languages::c_lang;
using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The cases fix these rules. Only static hides a function, and the return type drops the pointer
// stars. An unnamed parameter is named by its type text, so "int f(int)" gives ("int", "int"). A
// trailing "..." gives no parameter. For "handler", which returns a function pointer, the
// parameters are those of handler itself, not those of the pointer it returns.
TEST(CAdapter, Functions) {
  struct Case {
    const char* source;
    std::optional<std::string> name;
    bool exported;
    const char* signature;
    std::optional<std::string> return_type;
    Pairs params;
  };
  const Case kCases[] = {
      {"static int add(int a, int b) { return a + b; }",
       "add",
       false,
       "static int add(int a, int b)",
       "int",
       {{"a", "int"}, {"b", "int"}}},
      {"const char *name(const struct item *it) { }",
       "name",
       true,
       "const char *name(const struct item *it)",
       "const char",
       {{"it", "const struct item *"}}},
      {"int main(int argc, char **argv) { }",
       "main",
       true,
       "int main(int argc, char **argv)",
       "int",
       {{"argc", "int"}, {"argv", "char *"}}},
      {"int sum(int values[], unsigned long n) { }",
       "sum",
       true,
       "int sum(int values[], unsigned long n)",
       "int",
       {{"values", "int []"}, {"n", "unsigned long"}}},
      {"void run(void) { }", "run", true, "void run(void)", "void", {{"void", "void"}}},
      {"int f(int) { }", "f", true, "int f(int)", "int", {{"int", "int"}}},
      {"void visit(void (*cb)(int)) { }",
       "visit",
       true,
       "void visit(void (*cb)(int))",
       "void",
       {{"void", "void"}}},
      {"int *make(void) { }", "make", true, "int *make(void)", "int", {{"void", "void"}}},
      {"void fmt(const char *f, ...) { }",
       "fmt",
       true,
       "void fmt(const char *f, ...)",
       "void",
       {{"f", "const char *"}}},
      {"int g(char *) { }", "g", true, "int g(char *)", "int", {{"char *", "char *"}}},
      {"void (*handler(int sig))(int) { }",
       "handler",
       true,
       "void (*handler(int sig))(int)",
       "void",
       {{"sig", "int"}}},
      {"unsigned int h(enum color c, union u v) { }",
       "h",
       true,
       "unsigned int h(enum color c, union u v)",
       "unsigned int",
       {{"c", "enum color"}, {"v", "union u"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::C, c.source);
    TSNode node = parsed.find("function_definition");
    // A missing definition stops this case, since the calls below would read a null node.
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(c_lang::function_name(node, parsed.source), c.name);
    EXPECT_EQ(c_lang::is_exported(node, parsed.source), c.exported);
    EXPECT_EQ(c_lang::extract_signature(node, parsed.source), c.signature);
    EXPECT_EQ(c_lang::extract_return_type(node, parsed.source), c.return_type);
    EXPECT_EQ(c_lang::extract_parameters(node, parsed.source), c.params);
  }
}

// A doc comment is the run of comments just above the function with no blank line between. Reading
// upward, a block comment ends the run, so "// zero" above it is left out. A comment on the
// function's own line is no doc comment.
TEST(CAdapter, DocCommentRuns) {
  struct Case {
    const char* source;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"// one\n// two\nint f() { }", "// one\n// two"},
      {"// one\n\nint f() { }", std::nullopt},
      {"/* block */\n// one\n// two\nint f() { }", "/* block */\n// one\n// two"},
      {"// zero\n/* block */\n// one\nint f() { }", "/* block */\n// one"},
      {"/** multi\n * line */\nint f() { }", "/** multi\n * line */"},
      {"/* same line */ int f() { }", std::nullopt},
      {"int f() { }", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::C, c.source);
    EXPECT_EQ(c_lang::extract_docstring(parsed.find("function_definition"), parsed.source),
              c.docstring);
  }
}

// An include whose path is a macro has no path, though its signature is still its text. Every
// include here counts as exported and has no parameters and no return type.
TEST(CAdapter, Includes) {
  struct Case {
    const char* source;
    std::optional<std::string> path;
    const char* signature;
  };
  const Case kCases[] = {
      {"#include <stdio.h>\n", "stdio.h", "#include <stdio.h>"},
      {"#include \"util/str.h\"\n", "util/str.h", "#include \"util/str.h\""},
      {"#include HEADER\n", std::nullopt, "#include HEADER"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::C, c.source);
    TSNode node = parsed.find("preproc_include");
    EXPECT_EQ(c_lang::extract_include_path(node, parsed.source), c.path);
    EXPECT_EQ(c_lang::extract_signature(node, parsed.source), c.signature);
    EXPECT_TRUE(c_lang::is_exported(node, parsed.source));
    EXPECT_TRUE(c_lang::extract_parameters(node, parsed.source).empty());
    EXPECT_EQ(c_lang::extract_return_type(node, parsed.source), std::nullopt);
  }
}

// A hundred thousand stars sit on the return type and as many on the parameter. The return type
// still comes out as "int" and the parameter type as "char *" with a single star.
TEST(CAdapter, DeepPointerChainsDoNotOverflow) {
  const int depth = 100000;
  std::string source =
      "int " + std::string(depth, '*') + "f(char " + std::string(depth, '*') + "p) { }\n";
  auto parsed = parse(Language::C, source);
  TSNode node = parsed.find("function_definition");
  ASSERT_FALSE(ts_node_is_null(node));
  EXPECT_EQ(c_lang::function_name(node, parsed.source), "f");
  EXPECT_EQ(c_lang::extract_return_type(node, parsed.source), "int");
  EXPECT_EQ(c_lang::extract_parameters(node, parsed.source), (Pairs{{"p", "char *"}}));
}

}  // namespace
}  // namespace tw
