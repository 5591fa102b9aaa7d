/*
 * Table-driven checks of the Go adapter's free functions against declarations parsed from short Go
 * snippets. Each snippet is wrapped by in_package so it forms a whole source file, then parsed
 * with the fixture's parse. find fetches the first node of the wanted grammar kind, or the nth for
 * grouped type specs. That node and the parsed source text go to the adapter calls, whose results
 * are compared with the row's expected name, export flag, signature, parameters, return type,
 * receiver, docstring or import list. SCOPED_TRACE attaches the snippet to any failure so the
 * failing row can be told apart.
 */
#include "adapter_fixture.h"
#include "languages/go_lang.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using testing_adapters::parse;
namespace go = languages::go_lang;
using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A Go source file opens with a package clause, so each snippet gets one, plus a closing newline;
// for example "type ID int" becomes "package p\ntype ID int\n".
std::string in_package(std::string_view body) { return "package p\n" + std::string(body) + "\n"; }

TEST(GoAdapter, FunctionsAndMethods) {
  struct Case {
    const char* source;
    const char* kind;
    std::optional<std::string> name;
    bool exported;
    const char* signature;
    // Each pair is a parameter name and its type text. An empty name marks an unnamed parameter,
    // and nullopt marks a type for which the adapter gives no text, as in the List[int] row.
    Pairs params;
    std::optional<std::string> return_type;
  };
  // The rows cover a plain function, pointer and value receivers, a declaration with no body,
  // function-typed and slice parameters, a generic type argument, and grouped names. Grouped names
  // are expanded to one pair per name, so "a, b int" yields ("a","int") and ("b","int"). Unnamed
  // parameters get an empty name.
  const Case kCases[] = {
      {"func tidy() {}", "function_declaration", "tidy", false, "func tidy()", {}, std::nullopt},
      {"func (c *Cache) Get(k string) (string, bool) {\n}",
       "method_declaration",
       "Get",
       true,
       "func (c *Cache) Get(k string) (string, bool)",
       {{"k", "string"}},
       "(string, bool)"},
      {"func (c Cache) get() error { return nil }",
       "method_declaration",
       "get",
       false,
       "func (c Cache) get() error",
       {},
       "error"},
      {"func Sum(nums ...int) int",
       "function_declaration",
       "Sum",
       true,
       "func Sum(nums ...int) int",
       {},
       "int"},
      {"func Map(f func(int) int, xs []int) []int {}",
       "function_declaration",
       "Map",
       true,
       "func Map(f func(int) int, xs []int) []int",
       {{"f", "func(int) int"}, {"xs", "[]int"}},
       "[]int"},
      {"func F(m List[int]) {}",
       "function_declaration",
       "F",
       true,
       "func F(m List[int])",
       {{"m", std::nullopt}},
       std::nullopt},
      {"func G(a, b int, _ string) (n int, err error) {}",
       "function_declaration",
       "G",
       true,
       "func G(a, b int, _ string) (n int, err error)",
       {{"a", "int"}, {"b", "int"}, {"_", "string"}},
       "(n int, err error)"},
      {"func H(func(int), string) *Node {}",
       "function_declaration",
       "H",
       true,
       "func H(func(int), string) *Node",
       {{"", "func(int)"}, {"", "string"}},
       "*Node"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Go, in_package(c.source));
    TSNode node = parsed.find(c.kind);
    ASSERT_FALSE(ts_node_is_null(node));
    // A method_declaration row reads its name through method_name, and every other row reads it
    // through function_name.
    const bool method = std::string_view(c.kind) == "method_declaration";
    EXPECT_EQ(
        method ? go::method_name(node, parsed.source) : go::function_name(node, parsed.source),
        c.name);
    // Besides the name check, a method node must give nullopt from function_name, so that getter
    // answers only for plain functions.
    if (method) {
      EXPECT_EQ(go::function_name(node, parsed.source), std::nullopt);
    }
    // Across these rows the flag follows the first letter of the name: tidy and get are not
    // exported, while Get, Sum, Map, F, G and H are.
    EXPECT_EQ(go::is_exported(node, parsed.source), c.exported);
    EXPECT_EQ(go::extract_signature(node, parsed.source), c.signature);
    EXPECT_EQ(go::extract_parameters(node, parsed.source), c.params);
    EXPECT_EQ(go::extract_return_type(node, parsed.source), c.return_type);
  }
}

// Whatever the receiver's form, it must reduce to the bare type name "Store": pointer or value,
// with type parameters [K, V], with no receiver variable, or with the type wrapped in parentheses.
TEST(GoAdapter, ReceiverTypeNames) {
  struct Case {
    const char* source;
    std::optional<std::string> receiver;
  };
  const Case kCases[] = {
      {"func (s *Store) Close() {}", "Store"},       {"func (s Store) Close() {}", "Store"},
      {"func (s *Store[K, V]) Close() {}", "Store"}, {"func (Store) Close() {}", "Store"},
      {"func (s *(Store)) Close() {}", "Store"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Go, in_package(c.source));
    EXPECT_EQ(go::receiver_type_name(parsed.find("method_declaration"), parsed.source), c.receiver);
  }
  // A plain function has no receiver, so nullopt is expected from the same call.
  auto parsed = parse(Language::Go, in_package("func f() {}"));
  EXPECT_EQ(go::receiver_type_name(parsed.find("function_declaration"), parsed.source),
            std::nullopt);
}

// For type declarations the signature is the declared name followed by the kind of type, with any
// struct or interface body left out, as in "Config struct".
TEST(GoAdapter, TypeDeclarations) {
  struct Case {
    const char* source;
    const char* kind;
    int nth;
    std::optional<std::string> name;
    bool exported;
    const char* signature;
  };
  // For a grouped declaration searched as type_declaration, the first spec ("A int") stands for
  // the whole group. Later specs are reached as type_spec with nth 1. "Éclair" counts as exported
  // because its first letter is upper case; "_x" does not.
  const Case kCases[] = {
      {"type Config struct {\n\tx int\n}", "type_declaration", 0, "Config", true, "Config struct"},
      {"type Reader interface {\n\tRead() int\n}", "type_declaration", 0, "Reader", true,
       "Reader interface"},
      {"type ID int", "type_declaration", 0, "ID", true, "ID int"},
      {"type ( A int; B string )", "type_declaration", 0, "A", true, "A int"},
      // Every spec of a group and every alias is read on its own.
      {"type ( A int; b string )", "type_spec", 1, "b", false, "b string"},
      {"type (\n\tA int\n\tC struct{ x int }\n)", "type_spec", 1, "C", true, "C struct"},
      {"type Id = string", "type_declaration", 0, "Id", true, "Id = string"},
      {"type Id = string", "type_alias", 0, "Id", true, "Id = string"},
      {"type Éclair struct{}", "type_declaration", 0, "Éclair", true, "Éclair struct"},
      {"type _x int", "type_declaration", 0, "_x", false, "_x int"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Go, in_package(c.source));
    TSNode node = parsed.find(c.kind, c.nth);
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(go::type_name(node, parsed.source), c.name);
    EXPECT_EQ(go::is_exported(node, parsed.source), c.exported);
    EXPECT_EQ(go::extract_signature(node, parsed.source), c.signature);
    // Type declarations take no parameters, so every row must give an empty list.
    EXPECT_TRUE(go::extract_parameters(node, parsed.source).empty());
  }
}

// A doc block is the run of comments ending on the line just above the declaration. A blank line
// ends the run, so "// one\n\n// two" keeps only "// two", and a comment followed by a blank line
// gives nullopt. Comment delimiters stay in the text.
TEST(GoAdapter, DocCommentBlockEndsOnLineAbove) {
  struct Case {
    const char* source;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"// one\n// two\nfunc f() {}", "// one\n// two"},
      {"// one\n\n// two\nfunc f() {}", "// two"},
      {"// one\n\nfunc f() {}", std::nullopt},
      {"/* block */\nfunc f() {}", "/* block */"},
      {"func f() {}", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Go, in_package(c.source));
    EXPECT_EQ(go::extract_docstring(parsed.find("function_declaration"), parsed.source),
              c.docstring);
  }
}

// The result lists each import as its path without quotes, followed by its alias. The alias may be
// a name, "_" or ".", and it is nullopt when absent. The raw-string import row expects an empty
// list.
TEST(GoAdapter, ImportPaths) {
  struct Case {
    const char* source;
    Pairs paths;
  };
  const Case kCases[] = {
      {"import \"fmt\"", {{"fmt", std::nullopt}}},
      {"import (\n\t\"fmt\"\n\tm \"math/rand\"\n\t_ \"net/pprof\"\n\t. \"strings\"\n)",
       {{"fmt", std::nullopt}, {"math/rand", "m"}, {"net/pprof", "_"}, {"strings", "."}}},
      {"import `raw`", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Go, in_package(c.source));
    EXPECT_EQ(go::extract_import_paths(parsed.find("import_declaration"), parsed.source), c.paths);
  }
}

}  // namespace
}  // namespace tw
