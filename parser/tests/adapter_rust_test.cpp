/*
 * Checks the Rust adapter's free functions on items parsed from short snippets: export by pub, doc
 * comments, signatures, parameters, names and return types, impl targets and use declarations.
 * Each snippet is parsed as given by the fixture's parse. find picks the first or nth node of a
 * grammar kind, and that node with the source text goes to the adapter call under test. Two rows
 * build very deep input to check that parsing and use-list flattening finish.
 */
#include "adapter_fixture.h"
#include "languages/rust_lang.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using testing_adapters::parse;
namespace rs = languages::rust_lang;
using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Only a bare "pub" exports. pub(crate) and pub(super) do not, and neither does a trait method
// without its own pub, even inside a pub trait.
TEST(RustAdapter, ExportNeedsPlainPub) {
  struct Case {
    const char* source;
    const char* kind;
    bool exported;
  };
  const Case kCases[] = {
      {"pub fn f() {}", "function_item", true},
      {"pub struct S;", "struct_item", true},
      {"pub(crate) fn f() {}", "function_item", false},
      {"pub(super) fn f() {}", "function_item", false},
      {"fn f() {}", "function_item", false},
      {"pub trait T { fn m(&self) {} }", "function_item", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Rust, c.source);
    EXPECT_EQ(rs::is_exported(parsed.find(c.kind), parsed.source), c.exported);
  }
}

TEST(RustAdapter, DocCommentsAboveAttributes) {
  struct Case {
    const char* source;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"/// a\n/// b\n#[inline]\nfn f() {}\n", "/// a\n\n/// b\n"},
      {"//! top\nfn f() {}\n", "//! top\n"},
      {"// plain\nfn f() {}\n", std::nullopt},
      {"/// a\n#[x]\n/// b\nfn f() {}\n", "/// b\n"},
      {"/// a\n#[x]\n/// b\n#[y]\nfn f() {}\n", "/// b\n"},
      {"/** block */\nfn f() {}\n", std::nullopt},
      {"/// a\n// plain\n/// b\nfn f() {}\n", "/// b\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Rust, c.source);
    EXPECT_EQ(rs::extract_docstring(parsed.find("function_item"), parsed.source), c.docstring);
  }
}

// Attributes stay, each on its own line, and the signature stops before any brace body. A tuple
// struct reads whole with its semicolon, and a trait keeps its supertrait bound.
TEST(RustAdapter, Signatures) {
  struct Case {
    const char* source;
    const char* kind;
    const char* signature;
  };
  const Case kCases[] = {
      {"#[inline]\n#[must_use]\npub fn parse(input: &str) -> Result<Ast, Error> {\n}\n",
       "function_item", "#[inline]\n#[must_use]\npub fn parse(input: &str) -> Result<Ast, Error>"},
      {"pub struct P { x: i32 }", "struct_item", "pub struct P"},
      {"struct T(u8);\n", "struct_item", "struct T(u8);"},
      {"enum E { A, B }", "enum_item", "enum E"},
      {"trait T: Clone { fn m(&self); }", "trait_item", "trait T: Clone"},
      // A declaration without a body reads whole, without its semicolon.
      {"trait T { fn m(&self); }", "function_signature_item", "fn m(&self)"},
      {"extern \"C\" {\n    pub fn CreateFileW(\n        name: *const u16,\n    ) -> HANDLE;\n}\n",
       "function_signature_item",
       "pub fn CreateFileW(\n        name: *const u16,\n    ) -> HANDLE"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Rust, c.source);
    EXPECT_EQ(rs::extract_signature(parsed.find(c.kind), parsed.source), c.signature);
  }
}

// &self, the tuple pattern and "_" are skipped. The mut keyword is dropped from the name. The impl
// Fn() parameter gets nullopt for its type, while references, slices, arrays, paths and generics
// keep their type text.
TEST(RustAdapter, ParametersSkipSelfAndPatterns) {
  auto parsed = parse(Language::Rust,
                      "fn f(&self, mut done: bool, (a, b): (char, char), name: &str, cb: impl "
                      "Fn(), s: &[u8], xs: [u8; 4], q: std::io::Result, g: Vec<u8>, _: i32) {}");
  EXPECT_EQ(rs::extract_parameters(parsed.find("function_item"), parsed.source),
            (Pairs{{"done", "bool"},
                   {"name", "&str"},
                   {"cb", std::nullopt},
                   {"s", "&[u8]"},
                   {"xs", "[u8; 4]"},
                   {"q", "std::io::Result"},
                   {"g", "Vec<u8>"}}));
}

// The where clause is not part of the return type, and a function without "->" gives nullopt. A
// struct has no function name, parameters or return type, but type_name reads it.
TEST(RustAdapter, NamesAndReturnTypes) {
  auto parsed = parse(Language::Rust,
                      "fn f() -> Result<(), Error> where T: Clone { }\nfn g() {}\n"
                      "pub struct S { a: u8 }\n");
  TSNode f = parsed.find("function_item");
  TSNode g = parsed.find("function_item", 1);
  TSNode s = parsed.find("struct_item");
  EXPECT_EQ(rs::function_name(f, parsed.source), "f");
  EXPECT_EQ(rs::extract_return_type(f, parsed.source), "Result<(), Error>");
  EXPECT_EQ(rs::extract_return_type(g, parsed.source), std::nullopt);
  EXPECT_EQ(rs::function_name(s, parsed.source), std::nullopt);
  EXPECT_EQ(rs::type_name(s, parsed.source), "S");
  EXPECT_TRUE(rs::extract_parameters(s, parsed.source).empty());
  EXPECT_EQ(rs::extract_return_type(s, parsed.source), std::nullopt);
}

// The target is the implementing type with generic and lifetime arguments dropped. For a trait
// impl it is the type after "for", with any path prefix kept, as in "io::Buf".
TEST(RustAdapter, ImplTargets) {
  struct Case {
    const char* source;
    std::optional<std::string> target;
  };
  const Case kCases[] = {
      {"impl Parser {}", "Parser"},
      {"impl<T> Stack<T> {}", "Stack"},
      {"impl fmt::Display for Token {}", "Token"},
      {"impl<T: Clone> From<T> for Wrapper<T> {}", "Wrapper"},
      {"impl Trait for &Foo {}", "Trait"},
      {"impl<'a> fmt::Debug for io::Buf<'a> {}", "io::Buf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Rust, c.source);
    EXPECT_EQ(rs::impl_target_name(parsed.find("impl_item"), parsed.source), c.target);
  }
  // Surrounding whitespace and the generic argument list are removed, leaving the path.
  EXPECT_EQ(rs::extract_base_type_name(" fmt::Formatter<'a> "), "fmt::Formatter");
}

// Each leaf of a use tree becomes one full path, with the enclosing prefixes joined by "::". The
// alias comes second, nullopt when absent, and self and "*" are kept as path segments.
TEST(RustAdapter, UseDeclarations) {
  struct Case {
    const char* source;
    Pairs names;
  };
  const Case kCases[] = {
      {"use a::{b::{c, d}, e as f, self};",
       {{"a::b::c", std::nullopt},
        {"a::b::d", std::nullopt},
        {"a::e", "f"},
        {"a::self", std::nullopt}}},
      {"use std::collections::{HashMap, HashSet};",
       {{"std::collections::HashMap", std::nullopt}, {"std::collections::HashSet", std::nullopt}}},
      {"use std::io::Result as IoResult;", {{"std::io::Result", "IoResult"}}},
      {"use super::*;", {{"super::*", std::nullopt}}},
      {"use foo;", {{"foo", std::nullopt}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Rust, c.source);
    EXPECT_EQ(rs::extract_use_names(parsed.find("use_declaration"), parsed.source), c.names);
  }
}

// Builds "use a::" followed by 3000 nested "{b::" groups and then "c". The flattened result must
// be one path, and only its suffix is checked because the full path holds 3000 "b::" segments.
TEST(RustAdapter, DeeplyNestedUseListDoesNotOverflow) {
  std::string source = "use a::";
  const int depth = 3000;
  for (int i = 0; i < depth; ++i) source += "{b::";
  source += "c";
  for (int i = 0; i < depth; ++i) source += "}";
  source += ";";
  auto parsed = parse(Language::Rust, source);
  auto names = rs::extract_use_names(parsed.find("use_declaration"), parsed.source);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].first.ends_with("b::c"));
}

}  // namespace
}  // namespace tw
