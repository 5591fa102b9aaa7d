// Skeleton behaviour checked on generated or hostile sources: import short names, empty and
// invalid input, deep nesting, and concurrent calls.
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/parser/languages.h"
#include "tw/parser/skeleton.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>
#include <thread>
#include <vector>

namespace tw {
namespace {

constexpr SkeletonDetail kLevels[] = {SkeletonDetail::Minimal, SkeletonDetail::Standard,
                                      SkeletonDetail::Detailed, SkeletonDetail::Semantic};

// Builds the text of `times` copies of `text`. The reserve sizes the buffer once, which matters
// for the nesting sources below: 100000 copies of "class A {\n" come to 1,000,000 bytes.
std::string repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Each import line is repeated six times so that the Standard skeleton folds the run into one
// summary line. That line gives the count, then the short name three times, then "...". For
// "import java.util.List;" the expected text is "// 6 imports (List, List, List, ...)".
TEST(SkeletonImports, ShortNamesOfFoldedRuns) {
  struct Case {
    Language language;
    const char* import_line;
    const char* short_name;
  };
  // The short names are what this code expects from each grammar. An angle-bracket C include
  // yields "h", a quoted one "util.h". "from os import *" has no named component at all, so the
  // whole line stands as its name.
  const Case cases[] = {
      {Language::Rust, "use std::collections::HashMap;", "HashMap"},
      {Language::Java, "import java.util.List;", "List"},
      {Language::CSharp, "using System.Text;", "Text"},
      {Language::C, "#include <stdio.h>", "h"},
      {Language::C, "#include \"lib/util.h\"", "util.h"},
      {Language::Cpp, "using std::vector;", "vector"},
      {Language::TypeScript, "import React from 'react';", "react"},
      {Language::TypeScript, "export { x } from \"./lib/eight\";", "eight"},
      {Language::JavaScript, "import a from 'a/b/c';", "c"},
      {Language::Python, "import numpy as np", "np"},
      {Language::Python, "from os import path", "path"},
      {Language::Go, "import \"net/http\"", "http"},
      // A wildcard falls back to the last component that has a name.
      {Language::Java, "import java.util.*;", "util"},
      {Language::Rust, "use std::io::*;", "io"},
      {Language::Python, "from os import *", "from os import *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import_line);
    // Each copy ends in a newline, so the six imports sit on adjacent lines and form a single run.
    const std::string source = repeat(std::string(c.import_line) + "\n", 6);
    const std::string name = c.short_name;
    // The expected line is assembled from the case's short name, so a change in how many names the
    // summary lists breaks every case at once.
    EXPECT_EQ(skeleton::generate_skeleton(source, c.language, SkeletonDetail::Standard),
              "// 6 imports (" + name + ", " + name + ", " + name + ", ...)");
  }
}

// The kinds that skeletons pass through or read as type bodies and members must be spelled as the
// pinned grammars spell them.
TEST(SkeletonWrappers, KindNamesExistInThePinnedGrammars) {
  // Each row pairs a grammar with a node kind that the skeleton code matches by its spelling.
  struct Case {
    Language language;
    const char* kind;
  };
  // ts_language_symbol_for_name returns 0 for a name the grammar does not know. A misspelt kind,
  // or one renamed in a grammar update, therefore fails here instead of silently never matching in
  // the skeleton code.
  const Case cases[] = {
      {Language::CSharp, "namespace_declaration"},
      {Language::CSharp, "file_scoped_namespace_declaration"},
      {Language::CSharp, "declaration_list"},
      {Language::Cpp, "namespace_definition"},
      {Language::Cpp, "template_declaration"},
      {Language::Cpp, "template_parameter_list"},
      {Language::Cpp, "linkage_specification"},
      {Language::Cpp, "declaration_list"},
      {Language::Python, "decorated_definition"},
      {Language::Python, "decorator"},
      {Language::TypeScript, "abstract_class_declaration"},
      // Type bodies and the members that render as written.
      {Language::TypeScript, "interface_body"},
      {Language::TypeScript, "enum_body"},
      {Language::TypeScript, "internal_module"},
      {Language::TypeScript, "module"},
      {Language::TypeScript, "method_signature"},
      {Language::TypeScript, "abstract_method_signature"},
      {Language::Rust, "field_declaration_list"},
      {Language::Rust, "enum_variant_list"},
      {Language::Rust, "union_item"},
      {Language::Rust, "function_signature_item"},
      {Language::Rust, "foreign_mod_item"},
      {Language::Go, "type_spec"},
      {Language::Go, "type_alias"},
      {Language::Go, "struct_type"},
      {Language::Go, "interface_type"},
      {Language::Go, "field_declaration_list"},
      {Language::Go, "method_elem"},
      {Language::Java, "enum_body"},
      {Language::Java, "enum_body_declarations"},
      {Language::Java, "interface_body"},
      {Language::Java, "constructor_body"},
      {Language::Java, "enum_constant"},
      {Language::Java, "compact_constructor_declaration"},
      {Language::CSharp, "enum_member_declaration_list"},
      {Language::CSharp, "enum_member_declaration"},
      {Language::CSharp, "constructor_declaration"},
      {Language::C, "struct_specifier"},
      {Language::C, "union_specifier"},
      {Language::C, "enum_specifier"},
      {Language::C, "field_declaration_list"},
      {Language::C, "enumerator_list"},
      {Language::C, "enumerator"},
      {Language::Cpp, "union_specifier"},
      {Language::Cpp, "enum_specifier"},
      {Language::Cpp, "field_declaration_list"},
      {Language::Cpp, "enumerator_list"},
      {Language::Cpp, "access_specifier"},
      {Language::Cpp, "function_declarator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // get_language gives the tree-sitter grammar for the language; the assert stops this case
    // before it is dereferenced if none is available.
    const auto grammar = languages::get_language(c.language);
    ASSERT_TRUE(grammar);
    // The kind goes through a string_view so its length can be passed explicitly, narrowed to the
    // uint32_t the tree-sitter call takes.
    const std::string_view kind = c.kind;
    EXPECT_NE(ts_language_symbol_for_name(*grammar, kind.data(), static_cast<uint32_t>(kind.size()),
                                          /*is_named=*/true),
              0);
  }
}

// symbol_skeleton gets a member's source span and its stored signature. At Standard it folds the
// body into "{ ... (N lines) }", where N counts the body's lines, not the span's. For example, the
// C# span has four lines but its body from "{" has three, so it prints "(3 lines)". The Python
// body is just "return 1", so it prints "(1 lines)".
TEST(SkeletonSpans, EveryMemberSpanGivesAtLeastItsSignatureLine) {
  struct Case {
    Language language;
    std::string_view span;
    std::string_view signature;
    std::string_view standard;
  };
  const Case cases[] = {
      {Language::TypeScript, "total(): number {\n    return 1;\n  }", "total(): number",
       "total(): number { ... (3 lines) }"},
      {Language::TypeScript, "constructor(private x: number) {\n    this.x = x;\n  }",
       "constructor(private x: number)", "constructor(private x: number) { ... (3 lines) }"},
      {Language::JavaScript, "async *items() {\n    yield 1;\n  }", "async *items()",
       "async *items() { ... (3 lines) }"},
      {Language::CSharp, "public int Total()\n    {\n        return 1;\n    }",
       "public int Total()", "public int Total() { ... (3 lines) }"},
      {Language::Java, "public int total() {\n    return 1;\n  }", "public int total()",
       "public int total() { ... (3 lines) }"},
      {Language::Python, "def total(self):\n        return 1", "def total(self)",
       "def total(self): { ... (1 lines) }"},
      {Language::Go, "func (c *Cart) Total() int {\n\treturn 1\n}", "func (c *Cart) Total() int",
       "func (c *Cart) Total() int { ... (3 lines) }"},
      {Language::Rust, "fn total(&self) -> i32 {\n        1\n    }", "fn total(&self) -> i32",
       "fn total(&self) -> i32 { ... (3 lines) }"},
      {Language::Cpp, "int total() const {\n    return 1;\n  }", "int total() const",
       "int total() const { ... (3 lines) }"},
      // No rule renders a property's span: its stored signature stands in.
      {Language::CSharp, "public int Count { get; set; }", "public int Count\n{ get; set; }",
       "public int Count"},
  };
  // Every case is checked at two levels: Standard against the exact text, and Minimal only for
  // being non-empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);
    EXPECT_EQ(skeleton::symbol_skeleton(c.span, c.language, SkeletonDetail::Standard, c.signature),
              c.standard);
    // Minimal must still give something for each member, including the C# property whose span no
    // rule renders.
    EXPECT_FALSE(skeleton::symbol_skeleton(c.span, c.language, SkeletonDetail::Minimal, c.signature)
                     .empty());
  }
}

// Every language in kAllLanguages is crossed with all four levels. Empty input must give an empty
// string, never a header, summary or separator.
TEST(SkeletonEdges, EmptySourceIsEmptyAtEveryLevel) {
  for (Language language : kAllLanguages) {
    for (SkeletonDetail level : kLevels) {
      SCOPED_TRACE(std::string(to_string(language)) + " " + std::string(to_string(level)));
      EXPECT_EQ(skeleton::generate_skeleton("", language, level), "");
    }
  }
}

TEST(SkeletonEdges, InvalidUtf8LeavesOutOnlyWhatCannotBeRead) {
  // Two bytes here are not UTF-8: "\xff" sits inside a string in a(), and "\xfe" inside the
  // comment between a() and b().
  const std::string source =
      "function a() {\n  x('\xff');\n}\n\n// bad \xfe comment\nfunction b() {\n  y();\n}\n";
  // At Standard, a() keeps only its signature line, without the folded body, and the unreadable
  // comment is left out; b() is folded as usual.
  EXPECT_EQ(skeleton::generate_skeleton(source, Language::TypeScript, SkeletonDetail::Standard),
            "function a()\n\nfunction b() { ... (3 lines) }");
  // At Detailed, where bodies are copied as written, nothing of a() or the comment comes out. Only
  // the blank separator stays ahead of b(), which is shown whole.
  EXPECT_EQ(skeleton::generate_skeleton(source, Language::TypeScript, SkeletonDetail::Detailed),
            "\n\nfunction b() {\n  y();\n}");
  // Whatever each level drops or keeps, its output must itself be valid UTF-8.
  for (SkeletonDetail level : kLevels) {
    EXPECT_TRUE(
        text::is_valid_utf8(skeleton::generate_skeleton(source, Language::TypeScript, level)));
  }
}

TEST(Regression, DeeplyNestedClassesNeitherOverflowNorExplode) {
  // 100k nested classes: rendered without recursion, members below the depth cap left out.
  constexpr size_t kDepth = 100000;
  // The source is 100000 opening lines of 10 bytes plus 100000 closing lines of 2 bytes, about 1.2
  // MB in all.
  const std::string source = repeat("class A {\n", kDepth) + repeat("}\n", kDepth);
  log::ScopedCapture capture;
  const std::string out =
      skeleton::generate_skeleton(source, Language::Java, SkeletonDetail::Standard);
  // The bound is far below the source size: only the levels above the cap may come out.
  EXPECT_LT(out.size(), 20000u);
  // Each level indents two spaces, so 128 spaces is the 64th level. That class is still shown,
  // folded to "class A { ... }".
  EXPECT_NE(out.find(std::string(128, ' ') + "class A { ... }"), std::string::npos);
  // 130 spaces would be the 65th level; nothing may appear there.
  EXPECT_EQ(out.find(std::string(130, ' ') + "class"), std::string::npos);
  const auto lines = capture.lines();
  // Exactly one log line: the cap is reported once per file, not once per class left out.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN"), std::string::npos);
  EXPECT_NE(lines[0].find("64 levels"), std::string::npos);
}

// Namespaces are passed through, not rendered as levels. Even 50000 of them leave class C at
// indent zero, with no depth cap reached.
TEST(Regression, DeeplyNestedNamespacesPassThrough) {
  constexpr size_t kDepth = 50000;
  const std::string source =
      repeat("namespace N {\n", kDepth) + "class C { void f() {} };\n" + repeat("}\n", kDepth);
  // At Standard only the class and its folded method remain, with no namespace text around them.
  EXPECT_EQ(skeleton::generate_skeleton(source, Language::Cpp, SkeletonDetail::Standard),
            "class C {\n  void f() { ... (1 lines) }\n}");
  // Semantic reduces the same source to a one-line summary of the class: its method count and line
  // count.
  EXPECT_EQ(skeleton::generate_skeleton(source, Language::Cpp, SkeletonDetail::Semantic),
            "// class C: 1 methods (1L)");
}

// Three nested classes, well under the 64-level cap, render fully with their indents.
TEST(SkeletonEdges, NestingBelowTheCapRendersEveryLevel) {
  const std::string source =
      "class A {\n  class B {\n    class C {\n      void f() {}\n    }\n  }\n}\n";
  log::ScopedCapture capture;
  EXPECT_EQ(
      skeleton::generate_skeleton(source, Language::Java, SkeletonDetail::Standard),
      "class A {\n  class B {\n    class C {\n      void f() { ... (1 lines) }\n    }\n  }\n}");
  // No log line at all, so the warning in the deep-nesting check comes only from passing the cap.
  EXPECT_TRUE(capture.lines().empty());
}

TEST(SkeletonConcurrency, ParallelCallsAgreeWithSerialOnes) {
  const std::vector<std::pair<Language, std::string>> sources = {
      {Language::TypeScript,
       "import a from 'a';\nexport class A {\n  m() {\n    return 1;\n  }\n}\n"},
      {Language::Python, "import os\n\n@d\ndef f(x):\n    return x\n"},
      {Language::Rust, "pub struct S {}\nimpl S {\n    pub fn new() -> S { S {} }\n}\n"},
      {Language::CSharp, "namespace N { public class C { public void M() { } } }\n"},
  };
  // The expected outputs are produced serially first, in the order the threads produce theirs:
  // source by source, level by level, 16 strings in all.
  std::vector<std::string> expected;
  for (const auto& [language, source] : sources) {
    for (SkeletonDetail level : kLevels) {
      expected.push_back(skeleton::generate_skeleton(source, language, level));
    }
  }
  // Eight threads run the same 16 calls at once, 20 rounds each, to bring out any state that
  // generate_skeleton shares between calls.
  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own results[t], so no locking is needed; join below orders those
    // writes before the comparison.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Each round clears the vector first, so only the last round's 16 outputs are compared.
        results[t].clear();
        for (const auto& [language, source] : sources) {
          for (SkeletonDetail level : kLevels) {
            results[t].push_back(skeleton::generate_skeleton(source, language, level));
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Any thread whose outputs differ from the serial ones in content or order fails the comparison.
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace tw
