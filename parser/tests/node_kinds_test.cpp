// Node kinds and qualified names per language: the kind tables and the walk, with the adapters
// supplying names.
#include "parse_helpers.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using ::testing::ElementsAreArray;
using testing::node_lines;
using testing::parse_one;

struct Case {
  const char* path;
  const char* source;
  std::vector<std::string> expected;  // "kind fqn"
};

TEST(NodeKinds, PerLanguageTables) {
  const Case cases[] = {
      {"m.py",
       "import os\nfrom a.b import c\ndef outer():\n    def inner():\n        pass\n"
       "class K:\n    def m(self):\n        def hidden():\n            pass\n"
       "    @property\n    def p(self):\n        return 1\n@dec\ndef top():\n    pass\n",
       {"import m::import os", "import m::import a", "function m::outer", "function m::inner",
        "class m::K", "method m::K::m", "method m::K::p", "function m::top"}},
      {"l.rs",
       "use std::collections::HashMap;\nstruct S { x: i32 }\nimpl S { fn bar(&self) {} }\n"
       "trait T { fn with_body(&self) {} fn without(&self); }\nenum E { A }\n",
       {"import l::import std", "class l::S", "method l::S::bar", "class l::T",
        "method l::T::with_body", "class l::E"}},
      // Methods of one name in two impl blocks stay apart; a trait impl's type owns its methods.
      {"lex.rs",
       "impl Tokens { fn advance(&mut self) {} }\nimpl Lines { fn advance(&mut self) {} }\n"
       "impl fmt::Display for Foo { fn fmt(&self) {} }\nimpl<'a, T> Show for &'a mut Bar<T> {"
       " fn show(&self) {} }\n",
       {"method lex::Tokens::advance", "method lex::Lines::advance", "method lex::Foo::fmt",
        "method lex::Bar::show"}},
      {"g.go",
       "package p\nimport (\n\t\"fmt\"\n\t\"os\"\n)\ntype T struct{}\n"
       "func (t *T) Run() {}\nfunc main() {}\n",
       {"import g::import fmt", "class g::T", "method g::T::Run", "function g::main"}},
      // Every type of a grouped declaration is a symbol; an alias too.
      {"g.go",
       "package p\ntype (\n\tA int\n\tB = string\n)\ntype C = int\nfunc (b B) M() {}\n",
       {"class g::A", "class g::B", "class g::C", "method g::B::M"}},
      {"A.java",
       "import java.util.List;\npublic class A {\n  public A() {}\n  void m() {}\n"
       "  class Inner {}\n  interface I {}\n  enum E { X }\n}\n",
       {"import A::import java", "class A::A", "method A::A::A", "method A::A::m",
        "class A::A::Inner", "class A::A::I", "class A::A::E"}},
      {"x.c",
       "#include <stdio.h>\n#include \"util.h\"\nstatic int f(void) { return 0; }\n",
       {"import x::#include <stdio.h>", "import x::import util.h", "function x::f"}},
      {"y.cpp",
       "#include <vector>\nusing std::vector;\nclass K { void m() {} };\nstruct P { int x; };\n"
       "void free_fn() {}\n",
       {"import y::#include <vector>", "import y::import vector", "class y::K", "method y::K::m",
        "class y::P", "function y::free_fn"}},
      {"z.cpp",
       "void A::early() {}\nclass A { };\nShape::~Shape() {}\n",
       {"method z::A::early", "class z::A", "method z::Shape::~Shape"}},
      // A header holding C++ is parsed as C++; out-of-class definitions are named with their
      // class, as its declaration would be.
      {"shape.h",
       "namespace geo {\nclass Circle {\n public:\n  void scale(double k);\n"
       "  int Count() const { return n_; }\n  static constexpr int kExcessArg = 3;\n"
       "  template <class T> T Twice(T x) { return x + x; }\n};\n"
       "template <class T> T Twice(T x) { return x + x; }\n}\n",
       {"class shape::geo::Circle", "method shape::geo::Circle::Count",
        "method shape::geo::Circle::Twice", "function shape::geo::Twice"}},
      {"shape.cpp",
       "namespace geo {\nvoid Circle::scale(double k) {}\n}\n",
       {"method shape::geo::Circle::scale"}},
      {"plain.h",
       "/* the class of an item */\nstruct item { int n; };\nint twice(int x) { return x; }\n",
       {"function plain::twice"}},
      // Every test block is a symbol of its own.
      {"t.cc",
       "TEST(Circle, Scales) { }\nTEST(Circle, Counts) { }\nTEST_F(Fixture, Runs) { }\n",
       {"function t::Circle::Scales", "function t::Circle::Counts", "function t::Fixture::Runs"}},
      {"Z.cs",
       "using System;\npublic class Z {\n  public Widget Build() { return null; }\n"
       "  public Widget Other() { return null; }\n}\nenum Color { Red }\n",
       {"import Z::import System", "class Z::Z", "method Z::Z::Build", "method Z::Z::Other",
        "class Z::Color"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ":\n" + c.source);
    auto parsed = parse_one(c.path, c.source);
    EXPECT_THAT(node_lines(parsed.nodes), ElementsAreArray(c.expected));
  }
}

// A call made inside a function starts at that function's node.
TEST(NodeKinds, CallSourcesAreNodes) {
  const Case cases[] = {
      {"g.go", "package p\ntype T struct{}\nfunc (t *T) Run() { helper() }\n", {"g::T::Run"}},
      {"l.rs", "struct S;\nimpl S { fn bar(&self) { baz(); } }\n", {"l::S::bar"}},
      {"A.java", "class A { A() { init(); } void m() { run(); } }", {"A::A::A", "A::A::m"}},
      {"x.c", "int main(void) { helper(); return 0; }", {"x::main"}},
      {"y.cpp", "class K { void m() { run(); } };", {"y::K::m"}},
      // Out-of-class definitions belong to their class: the file's own, else the one they name.
      {"y.cpp",
       "class A { void run(); };\nvoid ns::A::run() { go(); }\nvoid B::f() { h(); }",
       {"y::A::run", "y::B::f"}},
      {"m.py", "class K:\n    @property\n    def p(self):\n        return go()\n", {"m::K::p"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ":\n" + c.source);
    auto parsed = parse_one(c.path, c.source);
    std::vector<std::string> sources;
    for (const CodeEdge& e : parsed.edges) {
      if (e.kind != EdgeKind::Calls) continue;
      sources.push_back(e.source.text);
      bool is_node = false;
      for (const CodeNode& n : parsed.nodes) is_node = is_node || n.fqn == e.source;
      EXPECT_TRUE(is_node) << e.source.text << " is no node";
    }
    EXPECT_THAT(sources, ElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace tw
