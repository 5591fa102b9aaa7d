/*
 * Checks the C# adapter's access modifiers, doc comments, names, return types, signatures,
 * parameters, class signatures and using directives. Members are parsed inside a wrapping class,
 * so each case gives only a member's text. The first node of the wanted kind is then handed to the
 * adapter call under test.
 */
#include "adapter_fixture.h"
#include "languages/csharp.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using languages::AccessModifier;
using testing_adapters::parse;
namespace cs = languages::csharp;
using TypedPairs = std::vector<std::pair<std::string, std::string>>;

// Wraps a member in class K, which also lets "K(int x) {}" parse as a constructor.
std::string in_class(std::string_view member) {
  return "class K {\n" + std::string(member) + "\n}\n";
}

// The two words of a combined modifier count in either order. A member with no access word, even a
// static one, gets Default.
TEST(CSharpAdapter, AccessModifiers) {
  struct Case {
    const char* member;
    AccessModifier access;
  };
  const Case kCases[] = {
      {"public void Run() {}", AccessModifier::Public},
      {"protected internal void Run() {}", AccessModifier::ProtectedInternal},
      {"internal protected void Run() {}", AccessModifier::ProtectedInternal},
      {"private protected void Run() {}", AccessModifier::PrivateProtected},
      {"internal void Run() {}", AccessModifier::Internal},
      {"protected void Run() {}", AccessModifier::Protected},
      {"private void Run() {}", AccessModifier::Private},
      {"static void Run() {}", AccessModifier::Default},
      {"public static void Run() {}", AccessModifier::Public},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::CSharp, in_class(c.member));
    EXPECT_EQ(cs::extract_access_modifier(parsed.find("method_declaration"), parsed.source),
              c.access);
  }
}

// Reading upward, each line in a run of /// lines loses its slashes and one following space, and
// the lines are joined by newlines. A plain // line ends the run, so "/// a\n// b\n/// c" gives
// "c". A lone plain or block comment is kept with its comment signs.
TEST(CSharpAdapter, Docstrings) {
  struct Case {
    const char* member;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"/// <summary>\n/// Adds two numbers.\n/// </summary>\nint Add() => 1;",
       "<summary>\nAdds two numbers.\n</summary>"},
      {"// plain\nint Add() => 1;", "// plain"},
      {"/* block */\nint Add() => 1;", "/* block */"},
      {"/// a\n// b\n/// c\nint Add() => 1;", "c"},
      {"///x\nint Add() => 1;", "x"},
      {"int Add() => 1;", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::CSharp, in_class(c.member));
    EXPECT_EQ(cs::extract_docstring(parsed.find("method_declaration"), parsed.source), c.docstring);
  }
}

// An expression-bodied member's signature runs to its end, with "=> null;" included, while a block
// body is cut off. A constructor has no return type.
TEST(CSharpAdapter, MethodsAreNamedByTheirNameField) {
  struct Case {
    const char* member;
    const char* kind;
    std::optional<std::string> name;
    std::optional<std::string> return_type;
    const char* signature;
  };
  const Case kCases[] = {
      {"public int Add(int a, int b) { return a + b; }", "method_declaration", "Add", "int",
       "public int Add(int a, int b)"},
      // A return type written as a bare name is not the method's name.
      {"Widget Build() { return null; }", "method_declaration", "Build", "Widget",
       "Widget Build()"},
      {"Widget Rebuild() { return null; }", "method_declaration", "Rebuild", "Widget",
       "Widget Rebuild()"},
      {"System.Text.StringBuilder Make() => null;", "method_declaration", "Make",
       "System.Text.StringBuilder", "System.Text.StringBuilder Make() => null;"},
      {"List<T> Copy<T>(List<T> src) => src;", "method_declaration", "Copy", "List<T>",
       "List<T> Copy<T>(List<T> src) => src;"},
      {"int? Find() => null;", "method_declaration", "Find", "int?", "int? Find() => null;"},
      {"K(int x) {}", "constructor_declaration", "K", std::nullopt, "K(int x)"},
      {"void Outer() { Node Inner(int z) { return null; } }", "local_function_statement", "Inner",
       "Node", "Node Inner(int z)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.member);
    auto parsed = parse(Language::CSharp, in_class(c.member));
    TSNode node = parsed.find(c.kind);
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(cs::function_name(node, parsed.source), c.name);
    EXPECT_EQ(cs::extract_return_type(node, parsed.source), c.return_type);
    EXPECT_EQ(cs::extract_signature(node, parsed.source), c.signature);
  }
}

// Pairs are (type, name), the reverse of the C and C++ adapters. Default values never name a
// parameter, and "ref" is dropped from the type. A pointer type comes out empty, and the "params"
// array gives no pair.
TEST(CSharpAdapter, ParametersNeverNamedByDefaults) {
  auto parsed = parse(Language::CSharp,
                      in_class("void F(Widget w, List<int> xs = null, int a = MaxA, int* p, "
                               "ref int r, params int[] rest, Foo.Bar q, int? n, (int, string) t, "
                               "Widget v = Defaults.W, Color c = Red) {}"));
  EXPECT_EQ(cs::extract_parameters(parsed.find("method_declaration"), parsed.source),
            (TypedPairs{{"Widget", "w"},
                        {"List<int>", "xs"},
                        {"int", "a"},
                        {"", "p"},
                        {"int", "r"},
                        {"Foo.Bar", "q"},
                        {"int?", "n"},
                        {"(int, string)", "t"},
                        {"Widget", "v"},
                        {"Color", "c"}}));
}

// A class signature keeps its attributes and stops before the body. The enum signature here,
// though, is its whole text, body included.
TEST(CSharpAdapter, ClassesAndUsings) {
  auto parsed =
      parse(Language::CSharp, "[Serializable]\npublic class Repo : IRepo {\n}\nenum E { A, B }\n");
  TSNode cls = parsed.find("class_declaration");
  EXPECT_EQ(cs::class_name(cls, parsed.source), "Repo");
  EXPECT_EQ(cs::extract_signature(cls, parsed.source), "[Serializable]\npublic class Repo : IRepo");
  EXPECT_EQ(cs::extract_return_type(cls, parsed.source), std::nullopt);
  EXPECT_TRUE(cs::extract_parameters(cls, parsed.source).empty());
  EXPECT_EQ(cs::extract_signature(parsed.find("enum_declaration"), parsed.source),
            "enum E { A, B }");

  struct Case {
    const char* source;
    std::optional<std::string> target;
  };
  // A "static" using keeps only the type name, and an alias keeps its whole "alias = target" text.
  const Case kCases[] = {
      {"using System.Text;", "System.Text"},
      {"using static System.Math;", "System.Math"},
      {"using Json = System.Text.Json;", "Json = System.Text.Json"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto using_parsed = parse(Language::CSharp, c.source);
    EXPECT_EQ(
        cs::extract_using_directive(using_parsed.find("using_directive"), using_parsed.source),
        c.target);
  }
}

}  // namespace
}  // namespace tw
