/*
 * Checks what the node extractor produces for small sources. Each test parses a source string
 * under a file path with parse_one and compares the resulting CodeNode list with expected values:
 * kinds, qualified names, ids, spans, export flags, doc comments, signatures, parameters, body
 * hashes, complexity and import names. Expected lists are matched in order or by index, so the
 * order in which the extractor emits nodes is part of what is tested. The complexity test also
 * re-parses each source with parse_tree and counts control flow per symbol with
 * count_control_flow, checking that both measures agree.
 */
#include "tw/parser/node_extractor.h"

#include "tw/core/hash.h"

#include "node_extractor/metrics.h"
#include "parse_helpers.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <tuple>

namespace tw {
namespace {

using ::testing::ElementsAreArray;
using testing::node_lines;
using testing::parse_one;

// One source file and the symbols it should yield, in emission order, as the "kind fqn" strings
// built by node_lines. An empty list means the file yields no symbol.
struct NodesCase {
  const char* path;
  const char* source;
  std::vector<std::string> expected;  // "kind fqn"
};

// The module prefix is the file name without its directory and last extension, so "a.d.ts" gives
// "a.d" and "src/a.test.ts" gives "a.test". A non-exported file-level const, a destructured export
// and an anonymous default class all yield nothing.
TEST(NodeExtraction, KindsAndQualifiedNames) {
  const NodesCase cases[] = {
      {"a.ts", "", {}},
      {"a.ts", "export function greet() {}", {"function a::greet"}},
      {"a.ts", "class A { m() {} }", {"class a::A", "method a::A::m"}},
      {"a.ts", "export const a = 1, b = 2;", {"variable a::a"}},
      {"a.ts", "const a = 1;", {}},
      {"a.ts", "export const {x} = o;", {}},
      {"a.ts", "export const f = async (x) => { g() };", {"function a::f"}},
      {"a.ts",
       "interface Shape {}\ntype Id = string;\nenum Color { Red }",
       {"interface a::Shape", "type_alias a::Id", "enum a::Color"}},
      {"a.ts", "abstract class B { m() {} }", {"class a::B", "method a::B::m"}},
      {"a.ts",
       "function outer() { function inner() {} class K {} }",
       {"function a::outer", "function a::inner", "class a::K"}},
      {"a.ts",
       "class A { static B = class {}; m() { function hidden() {} } }",
       {"class a::A", "method a::A::m"}},
      {"a.ts", "import { x } from './m';\nexport { y } from './n';", {"import a::import ./m"}},
      {"a.ts", "function* gen() {}", {"function a::gen"}},
      // Each name of a chain of assignments is a symbol of the function.
      {"r.js",
       "res.set = res.header = function header(field) {};\nvar put = Store.prototype.put = "
       "function () {};\n",
       {"function r::res::header", "method r::Store::put", "function r::res::set",
        "function r::put"}},
      // Locals inside bodies are never file-level variables, exported or not.
      {"a.ts",
       "export function f() { const local = 1; let other = 2; var v = 3; }",
       {"function a::f"}},
      {"a.ts", "export default class { }", {}},
      // Declaration files declare their exported constants under "declare".
      {"a.d.ts",
       "export declare const X: number;\ndeclare const hidden: number;\n"
       "declare namespace NS { export const inner: number; }",
       {"variable a.d::X"}},
      {"src/a.test.ts", "export class T {}", {"class a.test::T"}},
      // JSX in .tsx/.jsx/.js files parses with the JSX grammar: the component and its
      // symbols survive.
      {"c.tsx",
       "export function App() { return <div onClick={() => go()}>hi</div>; }\n"
       "function Other() {}",
       {"function c::App", "function c::Other"}},
      {"c.jsx",
       "function App() { return <List items={xs} />; }\nfunction After() {}",
       {"function c::App", "function c::After"}},
      {"c.js", "const el = <b/>;\nfunction After() {}", {"function c::After"}},
  };
  for (const NodesCase& c : cases) {
    // All cases share one loop, so the trace tags any failure with the path and source that caused
    // it.
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    auto parsed = parse_one(c.path, c.source);
    // ElementsAreArray compares order as well as content, so a reordering by the extractor fails
    // here even when the same symbols are found.
    EXPECT_THAT(node_lines(parsed.nodes), ElementsAreArray(c.expected));
  }
}

// The leading newline puts the class on row 1 at byte 1. Rows are zero-based: the class spans rows
// 1 to 3, so line_count is 3 (end_row - start_row + 1). The method starts at column 2, after two
// spaces.
TEST(NodeExtraction, IdsParentsAndPositions) {
  auto parsed = parse_one("s.ts", "\nclass A {\n  m() {}\n}\n");
  ASSERT_EQ(parsed.nodes.size(), 2u);
  const CodeNode& cls = parsed.nodes[0];
  const CodeNode& m = parsed.nodes[1];
  // Ids count from 1 in emission order within one parsed file.
  EXPECT_EQ(cls.id, 1);
  EXPECT_EQ(m.id, 2);
  // A top-level symbol has no parent; a member's parent_fqn is its class's qualified name text.
  EXPECT_EQ(cls.parent_fqn, std::nullopt);
  EXPECT_EQ(m.parent_fqn, "s::A");
  EXPECT_EQ(cls.span.start_row, 1u);
  EXPECT_EQ(cls.span.end_row, 3u);
  EXPECT_EQ(cls.line_count, 3u);
  EXPECT_EQ(cls.span.start_byte, 1u);
  EXPECT_EQ(m.span.start_col, 2u);
  EXPECT_EQ(m.language, Language::TypeScript);
  EXPECT_EQ(m.file_path, "s.ts");
  // The extension picks the language: ".ts" gives TypeScript and ".js" gives JavaScript.
  EXPECT_EQ(parse_one("s.js", "function f() {}").nodes.at(0).language, Language::JavaScript);
}

TEST(NodeExtraction, ExportFlags) {
  // A member takes its export flag from its class: m of exported A is exported, and n of
  // unexported B is not. An `export default` function counts as exported.
  auto parsed = parse_one("e.ts",
                          "export class A { m() {} }\nclass B { n() {} }\n"
                          "export default function d() {}\nfunction p() {}");
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& n : parsed.nodes) got.emplace_back(n.fqn.text, n.is_exported);
  EXPECT_THAT(got, ElementsAreArray(std::vector<std::pair<std::string, bool>>{{"e::A", true},
                                                                              {"e::A::m", true},
                                                                              {"e::B", false},
                                                                              {"e::B::n", false},
                                                                              {"e::d", true},
                                                                              {"e::p", false}}));
}

// Python's export test and doc comments, read by the walk from what it already holds: the
// module's `__all__` list and each definition's neighbours.
TEST(NodeExtraction, PythonExportsAndDocComments) {
  using Row = std::tuple<std::string, bool, std::optional<std::string>>;
  // One Python module and the expected (fqn, exported, doc comment) row of each definition, in
  // emission order.
  struct Case {
    const char* source;
    std::vector<Row> expected;  // fqn, exported, doc comment
  };
  // With a non-empty __all__, only listed names and the non-underscore members of listed classes
  // are exported (A::_p stays unexported). A comment directly above a definition becomes its doc,
  // even above a decorator. A statement in between, like `x = 1`, cuts it off, and then h's doc
  // comes from its string body, with the quotes dropped.
  const Case cases[] = {
      {"__all__ = ['A', 'f']\nclass A:\n    def m(self): pass\n    def _p(self): pass\n"
       "class B:\n    def n(self): pass\ndef f(): pass\ndef g(): pass\n",
       {{"m::A", true, std::nullopt},
        {"m::A::m", true, std::nullopt},
        {"m::A::_p", false, std::nullopt},
        {"m::B", false, std::nullopt},
        {"m::B::n", false, std::nullopt},
        {"m::f", true, std::nullopt},
        {"m::g", false, std::nullopt}}},
      // No list, an empty one, or one inside a comment leaves out no public name.
      {"def f(): pass\ndef _g(): pass\n",
       {{"m::f", true, std::nullopt}, {"m::_g", false, std::nullopt}}},
      {"__all__ = []\ndef f(): pass\n", {{"m::f", true, std::nullopt}}},
      {"# __all__ = ['x']\ndef f(): pass\n", {{"m::f", true, "# __all__ = ['x']"}}},
      {"# above\n@d\ndef f():\n    pass\n# c\ndef g(): pass\nx = 1\ndef h():\n    '''Doc.'''\n",
       {{"m::f", true, "# above"}, {"m::g", true, "# c"}, {"m::h", true, "Doc."}}},
      {"class A:\n    def m(self): pass\n    # about n\n    def n(self): pass\n    x = 1\n"
       "    def o(self): pass\n",
       {{"m::A", true, std::nullopt},
        {"m::A::m", true, std::nullopt},
        {"m::A::n", true, "# about n"},
        {"m::A::o", true, std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<Row> got;
    // The path "m.py" makes every qualified name start with "m::".
    for (const auto& n : parse_one("m.py", c.source).nodes) {
      got.emplace_back(n.fqn.text, n.is_exported, n.docstring);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(NodeExtraction, Docstrings) {
  struct Case {
    const char* source;
    std::optional<std::string> doc;
  };
  // Only the last line of a run of line comments is kept ("// two"), with its comment marks. A
  // comment separated from the function by another statement attaches to nothing. The class in the
  // last case has no doc of its own.
  const Case cases[] = {
      {"/** Greets. */\nexport function greet() {}", "/** Greets. */"},
      {"// one\n// two\nfunction f() {}", "// two"},
      {"function f() {}", std::nullopt},
      {"/* far */\nconst x = 1;\nfunction f() {}", std::nullopt},
      {"class A {\n  // the method\n  m() {}\n}", std::nullopt},  // the class has none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse_one("d.ts", c.source);
    ASSERT_FALSE(parsed.nodes.empty());
    EXPECT_EQ(parsed.nodes[0].docstring, c.doc);
  }
  // The comment inside the class body belongs to the method, the second node.
  auto members = parse_one("d.ts", "class A {\n  // the method\n  m() {}\n}");
  ASSERT_EQ(members.nodes.size(), 2u);
  EXPECT_EQ(members.nodes[1].docstring, "// the method");
}

TEST(NodeExtraction, SignatureParametersAndReturnType) {
  auto parsed = parse_one("f.ts",
                          "function f(a: number, b?: string, ...rest: T[]): R { }\n"
                          "function g(x = 5, { y }: Opts, this: Window) { }\n"
                          "function h(opts = DEFAULTS, n: number = LIMIT) { }\n"
                          "class P { constructor(private readonly id: number) { } isUser(v): v is "
                          "User { return true; } }\n"
                          "class Point<T> extends Base<T> { }");
  // Seven nodes in source order: f, g, h, class P, its constructor, isUser and class Point.
  ASSERT_EQ(parsed.nodes.size(), 7u);
  // Renders each parameter as "name:type", with "-" when there is no annotation. It also expects
  // no parameter of these sources to carry a default_value, including those written with "= 5" or
  // "= DEFAULTS".
  auto params = [](const CodeNode& n) {
    std::vector<std::string> out;
    for (const auto& p : n.params) {
      EXPECT_EQ(p.default_value, std::nullopt);
      out.push_back(p.name + ":" + p.type_annotation.value_or("-"));
    }
    return out;
  };
  const CodeNode& f = parsed.nodes[0];
  EXPECT_EQ(f.signature, "function f(a: number, b?: string, ...rest: T[]): R");
  // The "?" of an optional parameter is dropped, but a rest parameter keeps its "..." prefix.
  EXPECT_THAT(params(f), ElementsAreArray({"a:number", "b:string", "...rest:T[]"}));
  EXPECT_EQ(f.return_type, "R");
  // The destructured `{ y }: Opts` and the `this: Window` parameter yield no entries, and the
  // untyped x shows "-".
  EXPECT_THAT(params(parsed.nodes[1]), ElementsAreArray({"x:-"}));
  // A default value that is a bare identifier never replaces the parameter's name.
  EXPECT_THAT(params(parsed.nodes[2]), ElementsAreArray({"opts:-", "n:number"}));
  EXPECT_EQ(parsed.nodes[3].signature, "class P");
  // A constructor parameter with modifiers yields its plain name and type.
  EXPECT_THAT(params(parsed.nodes[4]), ElementsAreArray({"id:number"}));
  EXPECT_EQ(parsed.nodes[5].return_type, std::nullopt);  // a type predicate
  // A class signature keeps its type parameters and extends clause but not its body. A class has
  // no parameters and no return type.
  EXPECT_EQ(parsed.nodes[6].signature, "class Point<T> extends Base<T>");
  EXPECT_TRUE(parsed.nodes[6].params.empty());
  EXPECT_EQ(parsed.nodes[6].return_type, std::nullopt);
}

// The items of a Rust module compiled for tests only carry its "#[cfg(test)]" line, at any depth
// and once; those of other modules do not.
TEST(NodeExtraction, RustTestModuleItemsSayTheyAreTestCode) {
  // The expected signatures show the rules. `#[cfg(test)]` is prefixed once, even for twice, which
  // also carries its own. Other module attributes such as `#[allow(unused)]` are not carried down,
  // but an item's own attributes like `#[rstest]` stay. `cfg(not(test))` does not count, and `cfg(
  // test )` counts and is written back as "#[cfg(test)]".
  auto parsed = parse_one("lib.rs",
                          "fn top() {}\n"
                          "#[cfg(test)]\n#[allow(unused)]\nmod tests {\n"
                          "    fn helper() {}\n"
                          "    #[rstest]\n    fn case() {}\n"
                          "    struct Fixture;\n"
                          "    impl Fixture { fn build() {} }\n"
                          "    mod deeper { fn inner() {} }\n"
                          "    #[cfg(test)]\n    fn twice() {}\n"
                          "}\n"
                          "#[cfg(not(test))]\nmod real { fn run() {} }\n"
                          "#[cfg( test )]\nmod spaced { fn probe() {} }\n");
  // The map is keyed by bare name, which works because every name in this source is distinct.
  // operator[] yields an empty string for a missing name, so a missing symbol fails the comparison
  // rather than crashing.
  std::map<std::string, std::string> signatures;
  for (const CodeNode& n : parsed.nodes) signatures[n.name] = n.signature;
  const std::pair<const char*, const char*> expected[] = {
      {"top", "fn top()"},
      {"helper", "#[cfg(test)]\nfn helper()"},
      {"case", "#[cfg(test)]\n#[rstest]\nfn case()"},
      {"Fixture", "#[cfg(test)]\nstruct Fixture;"},
      {"build", "#[cfg(test)]\nfn build()"},
      {"inner", "#[cfg(test)]\nfn inner()"},
      {"twice", "#[cfg(test)]\nfn twice()"},
      {"run", "fn run()"},
      {"probe", "#[cfg(test)]\nfn probe()"},
  };
  for (const auto& [name, signature] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(signatures[name], signature);
  }
}

TEST(NodeExtraction, ArrowFunctionParameters) {
  auto parsed = parse_one("r.ts",
                          "const f = (a: number): string => a.toString();\nconst g = x => x * 2;\n"
                          "h(y => y + 1);");
  // Arrow functions are named by their variables; one passed as an argument makes no symbol.
  ASSERT_EQ(parsed.nodes.size(), 2u);
  EXPECT_EQ(parsed.nodes[0].name, "f");
  EXPECT_EQ(parsed.nodes[0].params.at(0).name, "a");
  EXPECT_EQ(parsed.nodes[0].return_type, "string");
  EXPECT_EQ(parsed.nodes[1].name, "g");
  // A bare parameter without parentheses or type yields no parameter entries.
  EXPECT_TRUE(parsed.nodes[1].params.empty());
  // An arrow without a block gives the whole declarator text as its signature.
  EXPECT_EQ(parsed.nodes[1].signature, "g = x => x * 2");
}

TEST(NodeExtraction, BodyHashIsBlake3OfTheBody) {
  // A function or class is hashed over its brace-delimited body, and a type alias, having no body,
  // over its whole declaration text.
  auto parsed =
      parse_one("h.ts", "function f() { let a = 1; return a; }\nclass A { x = 1 }\ntype T = 1;");
  ASSERT_EQ(parsed.nodes.size(), 3u);
  EXPECT_EQ(parsed.nodes[0].body_hash, blake3_hex("{ let a = 1; return a; }"));
  EXPECT_EQ(parsed.nodes[1].body_hash, blake3_hex("{ x = 1 }"));
  EXPECT_EQ(parsed.nodes[2].body_hash, blake3_hex("type T = 1;"));
  // The known BLAKE3 digest of the empty input, written as 64 lowercase hex digits.
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

// A function body of one statement or none is alike everywhere: it is stored without a hash. A
// constructor's initialisers count as statements and are hashed with its body.
TEST(NodeExtraction, BodyHashOfTrivialBodiesAndInitialisers) {
  // One symbol to look up by name and the exact text expected to be hashed as its body.
  struct Case {
    const char* path;
    const char* source;
    const char* name;
    const char* hashed;  // empty: no hash
  };
  // A comment is not a statement, so a lone return with a comment above it is still trivial. For
  // two Python statements, the hashed text runs from the first statement to the end of the last. A
  // constructor's hashed text starts at the ':' of its initialiser list.
  const Case kCases[] = {
      {"e.ts", "function f() {}\n", "f", ""},
      {"o.ts", "function f() {\n  // note\n  return 1;\n}\n", "f", ""},
      {"o.py", "def f(x):\n    return x\n", "f", ""},
      {"t.py", "def f(x):\n    y = x\n    return y\n", "f", "y = x\n    return y"},
      {"d.cpp", "struct Foo { ~Foo() {} };\n", "~Foo", ""},
      {"c.cpp", "struct Foo { Foo() : a_(1), b_(2) {} int a_; int b_; };\n", "Foo",
       ": a_(1), b_(2) {}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse_one(c.path, c.source);
    // Class nodes are skipped because the constructor Foo has the same name as struct Foo.
    const auto it = std::find_if(parsed.nodes.begin(), parsed.nodes.end(), [&](const CodeNode& n) {
      return n.name == c.name && n.kind != NodeKind::Class;
    });
    ASSERT_NE(it, parsed.nodes.end());
    // An empty hashed string means the node must have an empty body_hash; otherwise the expected
    // value is the BLAKE3 hex digest of that text.
    EXPECT_EQ(it->body_hash, c.hashed[0] == '\0' ? std::string() : blake3_hex(c.hashed));
  }
}

TEST(NodeExtraction, Complexity) {
  struct Case {
    const char* source;
    uint32_t complexity;
  };
  // Complexity is 1 plus the branches counted. `&&` adds one and `&` does not, giving 3 against 2.
  // The class case is measured on class A, which sums its methods: 1 + if + while + `||` = 4.
  const Case cases[] = {
      {"function f() {}", 1},
      {"function f(a, b) { if (a && b) {} }", 3},
      {"function f(a, b) { if (a & b) {} }", 2},
      {"function f(a) { return a ? 1 : a || 2; }", 3},
      {"function f(x) { for (;;) {} while (x) {} switch (x) { case 1: break; } }", 4},
      {"function f() { try {} catch (e) {} function g() { if (1) {} } }", 3},
      {"class A { m() { if (a) {} } n() { while (b || c) {} } }", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse_one("c.ts", c.source);
    ASSERT_FALSE(parsed.nodes.empty());
    EXPECT_EQ(parsed.nodes[0].complexity, c.complexity);
    // The one-pass measure of the run agrees with counting each symbol's subtree on its own.
    auto tree = testing::parse_tree("c.ts", c.source);
    const auto& kinds = syntax::kind_table(Language::TypeScript, ts_tree_language(tree.tree.get()));
    for (const CodeNode& n : parsed.nodes) {
      // The outermost node with the symbol's range below the root is its declaration.
      TSNode node =
          ts_node_descendant_for_byte_range(tree.root(), n.span.start_byte, n.span.end_byte);
      // The climb stops before the root, whose parent's parent is null. For "function f() {}", the
      // program node covers the same bytes as the declaration and must not be chosen.
      while (ts_node_start_byte(ts_node_parent(node)) == n.span.start_byte &&
             ts_node_end_byte(ts_node_parent(node)) == n.span.end_byte &&
             !ts_node_is_null(ts_node_parent(ts_node_parent(node)))) {
        node = ts_node_parent(node);
      }
      // count_control_flow adds to the counter, so it starts at zero, and the "+ 1" below supplies
      // the base path.
      uint32_t count = 0;
      node_extractor::count_control_flow(node, tree.content, kinds, count);
      EXPECT_EQ(n.complexity, count + 1) << n.fqn;
    }
  }
}

TEST(NodeExtraction, ImportDisplayNames) {
  // A quoted TypeScript module and a quoted C include both show as "import <path>" without quotes,
  // while an angle-bracket include keeps its full "#include <...>" text.
  const std::pair<const char*, const char*> cases[] = {
      {"a.ts", "import x from \"lib/x\";"},
      {"a.c", "#include <stdio.h>\n"},
      {"a.c", "#include \"util.h\"\n"},
  };
  // Expected names match the cases by index.
  const char* expected[] = {"import lib/x", "#include <stdio.h>", "import util.h"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].second);
    auto parsed = parse_one(cases[i].first, cases[i].second);
    ASSERT_EQ(parsed.nodes.size(), 1u);
    EXPECT_EQ(parsed.nodes[0].kind, NodeKind::Import);
    EXPECT_EQ(parsed.nodes[0].name, expected[i]);
  }
}

}  // namespace
}  // namespace tw
