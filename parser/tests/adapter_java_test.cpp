/*
 * Checks the Java adapter's free functions on nodes parsed from short snippets: access modifiers,
 * docstrings, Javadoc cleaning, signatures, parameters, names, return types and import paths.
 * Member snippets are wrapped by in_class into a class K so they parse in their usual place. The
 * fixture's parse builds the tree, find picks a node of a grammar kind, and that node with the
 * source text goes to the adapter call under test. The class-name and import checks parse
 * top-level code as given.
 */
#include "adapter_fixture.h"
#include "languages/java.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using languages::AccessModifier;
using testing_adapters::parse;
namespace java = languages::java;
using TypedPairs = std::vector<std::pair<std::string, std::string>>;

// Wraps a member in a class named K; for example "void run() {}" becomes "class K {\nvoid run()
// {}\n}\n". That outer class is the first class_declaration in every wrapped tree.
std::string in_class(std::string_view member) {
  return "class K {\n" + std::string(member) + "\n}\n";
}

// A method with no access keyword gives Default, and static or final on their own leave it at
// Default.
TEST(JavaAdapter, AccessModifiers) {
  struct Case {
    const char* member;
    AccessModifier access;
  };
  const Case kCases[] = {
      {"public void run() {}", AccessModifier::Public},
      {"void run() {}", AccessModifier::Default},
      {"protected void run() {}", AccessModifier::Protected},
      {"private static void run() {}", AccessModifier::Private},
      {"@publicApi static void run() {}", AccessModifier::Public},
      {"static final void run() {}", AccessModifier::Default},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::Java, in_class(c.member));
    EXPECT_EQ(java::extract_access_modifier(parsed.find("method_declaration"), parsed.source),
              c.access);
  }
}

// A Javadoc comment comes back cleaned. A plain block comment gives nullopt. A run of line
// comments is kept with its slashes. A field between the comment and the method gives nullopt. An
// annotation between the Javadoc and the method does not stop the Javadoc from being found.
TEST(JavaAdapter, Docstrings) {
  struct Case {
    const char* member;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"/** Returns the sum. */\nint sum() { return 0; }", "Returns the sum."},
      {"/**\n * First line.\n *\n * @return x\n */\nint sum() { return 0; }",
       "First line.\n\n@return x"},
      {"/* note */\nint sum() { return 0; }", std::nullopt},
      {"// one\n// two\nint sum() { return 0; }", "// one\n// two"},
      {"int x;\nint sum() { return 0; }", std::nullopt},
      {"/** Doc. */\n@Override\npublic String toString() { return \"\"; }", "Doc."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::Java, in_class(c.member));
    EXPECT_EQ(java::extract_docstring(parsed.find("method_declaration"), parsed.source),
              c.docstring);
  }
}

TEST(JavaAdapter, CleanJavadoc) {
  EXPECT_EQ(java::clean_javadoc("/** Returns the sum. */"), "Returns the sum.");
  EXPECT_EQ(java::clean_javadoc("/*** stars */"), "stars");
  EXPECT_EQ(java::clean_javadoc("/**\n   * a\n   *b\n   */"), "a\nb");
}

// Each expected signature ends before the body. Annotation lines are kept, and annotations sharing
// a line are split onto their own lines: "@A @B(1)\n@C" becomes "@A\n@B(1)\n@C". Abstract
// declarations keep their semicolon. Class and enum headers keep their extends and implements
// clauses but no body.
TEST(JavaAdapter, SignaturesDropOnlyAnnotationOnlyLines) {
  struct Case {
    const char* member;
    const char* kind;
    const char* signature;
  };
  const Case kCases[] = {
      {"@Override\n@Deprecated\npublic String toString() {\n}", "method_declaration",
       "@Override\n@Deprecated\npublic String toString()"},
      // An annotation on the declaration's own line stays in it (it used to swallow the line).
      {"@Override public String toString() {\n}", "method_declaration",
       "@Override public String toString()"},
      {"@A @B(1)\n@C public void f() {}", "method_declaration", "@A\n@B(1)\n@C public void f()"},
      {"public @Nullable String f() { return null; }", "method_declaration",
       "public @Nullable String f()"},
      {"@Override\nabstract void f();", "method_declaration", "@Override\nabstract void f();"},
      {"abstract void f(\n int x);", "method_declaration", "abstract void f("},
      {"public K(int x) {\n}", "constructor_declaration", "public K(int x)"},
      {"public static class Inner extends Base implements I {\n}", "class_declaration",
       "public static class Inner extends Base implements I"},
      {"enum E { A, B }", "enum_declaration", "enum E"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::Java, in_class(c.member));
    // The wrapper class K is the 0th class_declaration, so the nested class under test is taken as
    // the 1st.
    TSNode node = parsed.find(c.kind, std::string_view(c.kind) == "class_declaration" ? 1 : 0);
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(java::extract_signature(node, parsed.source), c.signature);
  }
}

// Unlike the Go and Python adapters, each pair here is (type, name). The final modifier and the
// @Ann annotation are dropped. The varargs "...", generic arguments, array brackets and qualified
// names stay in the type.
TEST(JavaAdapter, Parameters) {
  auto parsed = parse(Language::Java,
                      in_class("void f(final int count, String... names, List<String>[] groups, "
                               "@Ann char c, double d, boolean b, java.util.Map m, int[] xs) {}"));
  EXPECT_EQ(java::extract_parameters(parsed.find("method_declaration"), parsed.source),
            (TypedPairs{{"int", "count"},
                        {"String...", "names"},
                        {"List<String>[]", "groups"},
                        {"char", "c"},
                        {"double", "d"},
                        {"boolean", "b"},
                        {"java.util.Map", "m"},
                        {"int[]", "xs"}}));
}

// A generic method's type-parameter list <T> is not part of its return type. A constructor gives
// its class name from method_name and no return type.
TEST(JavaAdapter, NamesAndReturnTypes) {
  struct Case {
    const char* member;
    const char* kind;
    std::optional<std::string> name;
    std::optional<std::string> return_type;
  };
  const Case kCases[] = {
      {"public static <T> List<T> copy(List<T> src) { return src; }", "method_declaration", "copy",
       "List<T>"},
      {"void main(String[] args) {}", "method_declaration", "main", "void"},
      {"K() {}", "constructor_declaration", "K", std::nullopt},
      {"int[] values() { return null; }", "method_declaration", "values", "int[]"},
      {"Widget build() { return null; }", "method_declaration", "build", "Widget"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::Java, in_class(c.member));
    TSNode node = parsed.find(c.kind);
    EXPECT_EQ(java::method_name(node, parsed.source), c.name);
    EXPECT_EQ(java::extract_return_type(node, parsed.source), c.return_type);
  }
  // This class is parsed without the wrapper, so the first class_declaration is Repo itself. A
  // class has no parameters and no return type.
  auto parsed = parse(Language::Java, "public class Repo {}\n");
  TSNode cls = parsed.find("class_declaration");
  EXPECT_EQ(java::class_name(cls, parsed.source), "Repo");
  EXPECT_TRUE(java::extract_parameters(cls, parsed.source).empty());
  EXPECT_EQ(java::extract_return_type(cls, parsed.source), std::nullopt);
}

// The path is the imported name without "import", "static" or the semicolon, and a trailing ".*"
// is kept.
TEST(JavaAdapter, ImportPaths) {
  struct Case {
    const char* source;
    std::optional<std::string> path;
  };
  const Case kCases[] = {
      {"import java.util.List;", "java.util.List"},
      {"import static java.lang.Math.max;", "java.lang.Math.max"},
      {"import java.util.*;", "java.util.*"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Java, c.source);
    EXPECT_EQ(java::extract_import_path(parsed.find("import_declaration"), parsed.source), c.path);
  }
}

}  // namespace
}  // namespace tw
