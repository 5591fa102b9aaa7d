// Cross-language checks of the adapters: every function of every row of the language table (and
// the adapters' other functions) on every node of hostile input, and the invalid-UTF-8 fallbacks.
#include "adapter_fixture.h"
#include "languages/c_lang.h"
#include "languages/cpp_lang.h"
#include "languages/csharp.h"
#include "languages/go_lang.h"
#include "languages/java.h"
#include "languages/python.h"
#include "languages/rust_lang.h"
#include "languages/table.h"
#include "languages/typescript.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <span>

namespace tw {
namespace {

using testing_adapters::parse;
namespace la = languages;

// Calls the adapter functions of a language that its table row does not hold.
void call_outside_row(Language language, TSNode n, std::string_view s) {
  // The switch names each language with no default, so a language added to the enum calls nothing
  // here until it gets its own case.
  switch (language) {
    case Language::Python:
      (void)la::python::extract_import_module(n, s);
      (void)la::python::extract_imported_names(n, s);
      break;
    case Language::Rust:
      (void)la::rust_lang::function_name(n, s);
      (void)la::rust_lang::impl_target_name(n, s);
      (void)la::rust_lang::extract_use_names(n, s);
      break;
    case Language::Go:
      (void)la::go_lang::function_name(n, s);
      (void)la::go_lang::method_name(n, s);
      (void)la::go_lang::receiver_type_name(n, s);
      (void)la::go_lang::extract_import_paths(n, s);
      break;
    case Language::Java:
      (void)la::java::method_name(n, s);
      (void)la::java::extract_import_path(n, s);
      break;
    case Language::CSharp:
      (void)la::csharp::function_name(n, s);
      (void)la::csharp::extract_using_directive(n, s);
      break;
    case Language::C:
      (void)la::c_lang::extract_include_path(n, s);
      break;
    case Language::Cpp:
      (void)la::cpp_lang::qualified_parent(n, s);
      (void)la::cpp_lang::extract_include_path(n, s);
      (void)la::cpp_lang::extract_using_target(n, s);
      break;
    // TypeScript and JavaScript share one adapter, so both reach the same function outside the
    // row.
    case Language::TypeScript:
    case Language::JavaScript:
      (void)la::typescript::function_name(n, s);
      break;
  }
}

// Calls every adapter function of a language on one node: its table row's, then the others.
void call_all(Language language, TSNode n, std::string_view s) {
  // Every result is thrown away, so the test fails only when a call crashes or a check inside it
  // fails, never on what a call returns.
  const la::LanguageRow& row = la::row_of(language);
  (void)row.name(n, s);
  (void)row.class_name(n, s);
  (void)row.is_exported(n, s);
  (void)row.docstring(n, s);
  (void)row.signature(n, s);
  (void)row.parameters(n, s);
  (void)row.return_type(n, s);
  // A fresh empty map for each node keeps one node's imports from changing what read_import sees
  // for the next node.
  edge_extractor::ImportMap imports;
  (void)row.read_import(n, s, imports);
  call_outside_row(language, n, s);
}

// Visits every node of the tree (pre-order, with a cursor).
void for_each_node(TSNode root, const std::function<void(TSNode)>& visit) {
  // The cursor starts at the root, so the walk covers only the root and its descendants and never
  // the root's own siblings.
  TSTreeCursor cursor = ts_tree_cursor_new(root);
  for (;;) {
    visit(ts_tree_cursor_current_node(&cursor));
    // Descending first gives pre-order: a node is visited before any of its children.
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool done = false;
    // With no child to enter, climb until some ancestor has a next sibling; that sibling is the
    // next node in pre-order.
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      // Failing to climb means the cursor is back at the root with nothing left to visit, which
      // ends the walk.
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
    }
    if (done) break;
  }
  // The cursor owns memory of its own and must be freed once the walk ends.
  ts_tree_cursor_delete(&cursor);
}

// Each sample mixes bytes that are not valid UTF-8 (the \xff escapes) into names, strings and
// comments, and ends in an unclosed construct, so the parser has to recover at the end of input.
struct Sample {
  Language language;
  const char* source;
};

const Sample kSamples[] = {
    {Language::Python,
     "__all__ = ['f', b'\xff']\n# \xff\n@d\ndef f(a, *, b: int = 1, **k) -> \xff:\n  '''\xff'''\n"
     "class C(\xff):\n  def m(self, (x)): pass\nimport a.\xff as b\nfrom . import (c\n"},
    {Language::Rust,
     "/// \xff\n#[a]\npub fn f(&self, x: \xff, (a, b): T) -> \xff where T: X { }\n"
     "impl<T> \xff for W<T> { fn g() {} }\nuse a::{b::{c, \xff}, d as};\nstruct S(\n"},
    {Language::Go,
     "package p\nimport (\n m \"\xff\"\n `raw`\n)\n// \xff\nfunc (s *\xff) M(a, b int) (x "
     "\xff) {}\ntype ( A \xff; B struct{ } )\nfunc F(\n"},
    {Language::Java,
     "import static a.\xff;\n/** \xff\n * x */\n@A(\xff) public class K<T> extends \xff {\n"
     " @O public <T> T m(final int a, String... \xff, int[] b) { }\n K(int x) {}\n void f(\n"},
    {Language::CSharp,
     "using \xff;\n/// \xff\n[A] public class K : I {\n protected internal W B(W w, int a = \xff, "
     "params int[] r) { }\n int L() => \xff;\n void M(\n"},
    {Language::C,
     "#include \"\xff\"\n#include <x\n// \xff\nstatic const char **f(int (*cb)(int), char "
     "\xff[], ...) { }\nint g(\n"},
    {Language::Cpp,
     "#include <\xff>\nusing namespace \xff;\n/// \xff\ntemplate <class T> T a::\xff::B<T>::f(int "
     "v = \xff, T&& t) const { }\nclass \xff : public B { public: int m() { } };\nvoid ::g(\n"},
    {Language::TypeScript,
     "import { a, \xff as b } from './\xff';\nexport abstract class K<T> extends \xff implements I "
     "{\n  m(this: K, {x}: P = \xff, ...r: T[]): \xff { }\n}\nconst f = async (a?: \xff) => "
     "a;\nfunction g(\n"},
    {Language::JavaScript,
     "import x, * as \xff from \"\xff\";\n/** \xff */\nexport default class extends "
     "\xff { #p = 1; *gen() {} }\nconst h = (a = \xff, ...b) => <A b=\"\xff\" />;\nf(\n"},
};

// The samples, after checking that every language of the table has one.
std::span<const Sample> samples_of_every_language() {
  // EXPECT rather than ASSERT lets one run report every language that has no sample, not only the
  // first.
  for (Language language : kAllLanguages) {
    EXPECT_TRUE(std::any_of(std::begin(kSamples), std::end(kSamples),
                            [&](const Sample& s) { return s.language == language; }))
        << "no sample for " << to_string(language);
  }
  return kSamples;
}

TEST(Adapters, EveryFunctionOnEveryNodeOfHostileInput) {
  for (const Sample& sample : samples_of_every_language()) {
    SCOPED_TRACE(std::string(to_string(sample.language)));
    // Also every prefix cut at a few places, so that error recovery shapes appear.
    const std::string whole = sample.source;
    // For a 100-byte sample the cuts are 100, 50, 33 and 7 bytes. A cut can fall inside a token or
    // string, which makes error nodes that the whole text does not have.
    for (size_t cut : {whole.size(), whole.size() / 2, whole.size() / 3, size_t{7}}) {
      auto parsed = parse(sample.language, whole.substr(0, std::min(cut, whole.size())));
      // A null tree ends this test, because root() would have no tree to read.
      ASSERT_NE(parsed.tree, nullptr);
      for_each_node(parsed.root(),
                    [&](TSNode node) { call_all(sample.language, node, parsed.source); });
    }
  }
}

// Each round starts again from the unchanged sample, so edits never pile up from one round into
// the next.
TEST(Adapters, EveryFunctionOnEveryNodeOfMutatedInput) {
  // Seeded byte mutations of the samples: deletions, duplications and stray bytes, including
  // bytes that break UTF-8 and brackets that unbalance the tree.
  constexpr char kNoise[] = {'{', '}', '(', ')', '<', '>',    '"',    '\'',   '\n', '*',
                             '&', ':', '@', '#', '/', '\xff', '\xc3', '\x80', '=',  ','};
  // A fixed seed makes every run apply the same edits, so a failure comes back on the next run.
  std::mt19937 random(20240611);
  for (const Sample& sample : samples_of_every_language()) {
    SCOPED_TRACE(std::string(to_string(sample.language)));
    for (int round = 0; round < 40; ++round) {
      std::string text = sample.source;
      // The emptiness check matters because the modulo on the next line would divide by zero on
      // empty text.
      for (int edit = 0; edit < 8 && !text.empty(); ++edit) {
        // at always lies in [0, size), so each edit starts inside the text.
        const size_t at = random() % text.size();
        switch (random() % 3) {
          case 0:
            // Removes 1 to 4 bytes; erase stops at the end of the text when fewer bytes are left.
            text.erase(at, 1 + random() % 4);
            break;
          case 1:
            // Copies 1 to 8 bytes starting at at and inserts the copy at at; substr takes fewer
            // bytes when the text ends sooner.
            text.insert(at, text.substr(at, 1 + random() % 8));
            break;
          default:
            // kNoise is filled from a list of characters with no terminating null, so sizeof gives
            // its 20 entries and every one can be picked.
            text.insert(text.begin() + static_cast<long>(at), kNoise[random() % sizeof(kNoise)]);
        }
      }
      auto parsed = parse(sample.language, text);
      ASSERT_NE(parsed.tree, nullptr);
      for_each_node(parsed.root(),
                    [&](TSNode node) { call_all(sample.language, node, parsed.source); });
    }
  }
}

TEST(Adapters, UnreadableCommentsGiveNoDocstring) {
  struct Case {
    Language language;
    const char* source;
    const char* kind;
  };
  // Each case puts one unreadable comment or docstring on a definition, and kind names the node
  // that carries it.
  const Case kCases[] = {
      {Language::Python, "# \xff\ndef f(): pass\n", "function_definition"},
      {Language::Python, "def f():\n  '''\xff'''\n", "function_definition"},
      {Language::Rust, "/// \xff\nfn f() {}\n", "function_item"},
      {Language::Go, "package p\n// \xff\nfunc f() {}\n", "function_declaration"},
      {Language::Java, "class K {\n/** \xff */\nvoid f() {}\n}\n", "method_declaration"},
      {Language::CSharp, "class K {\n/// \xff\nvoid f() {}\n}\n", "method_declaration"},
      {Language::C, "// \xff\nint f() { }\n", "function_definition"},
      {Language::Cpp, "// \xff\nint f() { }\n", "function_definition"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(c.language, c.source);
    TSNode node = parsed.find(c.kind);
    ASSERT_FALSE(ts_node_is_null(node));
    // Any readable text counts as a failure here: even an empty string or part of the comment does
    // not equal nullopt.
    const std::optional<std::string> doc = la::row_of(c.language).docstring(node, parsed.source);
    EXPECT_EQ(doc, std::nullopt);
  }
}

TEST(Adapters, UnreadableSignatureHeadFallsBackToFirstLine) {
  // The body search passes over a body whose preceding bytes are not valid UTF-8; the first line
  // is then unreadable as well, so the signature is empty rather than a cut character.
  auto parsed = parse(Language::C, "int f\xff(void) { }\n");
  TSNode node = parsed.find("function_definition");
  // The stray byte may change how the grammar recovers, so the test is skipped when no definition
  // node comes out of the parse.
  if (ts_node_is_null(node)) GTEST_SKIP() << "no definition in this parse";
  EXPECT_EQ(la::c_lang::extract_signature(node, parsed.source), "");
}

}  // namespace
}  // namespace tw
