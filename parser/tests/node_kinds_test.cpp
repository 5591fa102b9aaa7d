// Node kinds and qualified names per language: the kind tables and the walk, with the adapters
// supplying names.
#include "parse_helpers.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using ::testing::ElementsAre;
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

// Every definition is a symbol whatever form its language writes it in: interface members, abstract
// classes and methods, methods under a branch of a class body; qualified impl targets and dotted
// namespaces name their members as the plain forms do.
TEST(NodeKinds, EveryFormOfADefinitionIsASymbol) {
  const Case cases[] = {
      // An interface's methods (abstract, default, static, private) and the types nested in it.
      {"List.java",
       "public interface List<E> extends Collection<E> {\n  int CAP = 10;\n  int size();\n"
       "  default void sort(Comparator<? super E> c) { Arrays.sort(this); }\n"
       "  static <E> List<E> of() { return null; }\n  private void check() {}\n"
       "  class Node { void link() {} }\n  interface Visitor { void visit(Node n); }\n"
       "  enum Mode { A }\n}\n",
       {"class List::List", "method List::List::size", "method List::List::sort",
        "method List::List::of", "method List::List::check", "class List::List::Node",
        "method List::List::Node::link", "class List::List::Visitor",
        "method List::List::Visitor::visit", "class List::List::Mode"}},
      // An enum's constructors, methods and nested types follow its constants.
      {"Unit.java",
       "enum Unit {\n  NANOS(1) { long convert(long d) { return d; } }, MICROS(2);\n"
       "  Unit(long s) {}\n  long toNanos(long d) { return d; }\n"
       "  static class Cache { void fill() {} }\n}\n",
       {"class Unit::Unit", "method Unit::Unit::Unit", "method Unit::Unit::toNanos",
        "class Unit::Unit::Cache", "method Unit::Unit::Cache::fill"}},
      // An abstract class is a class; its abstract methods are methods.
      {"repo.ts",
       "export abstract class Repository<T> {\n  abstract find(id: string): T;\n"
       "  save(item: T) { return item; }\n  protected abstract get size(): number;\n}\n"
       "abstract class Base { run(): void; run(x?: number) {} }\n",
       {"class repo::Repository", "method repo::Repository::find", "method repo::Repository::save",
        "method repo::Repository::size", "class repo::Base", "method repo::Base::run"}},
      {"typescript.d.ts",
       "declare namespace ts {\n  abstract class Project {\n    getName(): string;\n"
       "    abstract close(): void;\n  }\n}\n",
       {"class typescript.d::ts::Project", "method typescript.d::ts::Project::getName",
        "method typescript.d::ts::Project::close"}},
      // A definition anywhere in a class body outside a function is a method, and a name defined
      // in two branches is one symbol.
      {"subprocess.py",
       "class Popen:\n    def __init__(self):\n        pass\n    if _mswindows:\n"
       "        def kill(self):\n            pass\n    else:\n        def kill(self):\n"
       "            pass\n        def _execute_child(self):\n            def helper():\n"
       "                pass\n    try:\n        import fcntl\n        def _wait(self):\n"
       "            pass\n    except ImportError:\n        @staticmethod\n"
       "        def _wait(self):\n            pass\n    finally:\n        pass\n"
       "    with lock:\n        class Handle:\n            if True:\n"
       "                def close(self):\n                    pass\n"
       "    for name in names:\n        def looped(self):\n            pass\n"
       "    while False:\n        def waited(self):\n            pass\n",
       {"class subprocess::Popen", "method subprocess::Popen::__init__",
        "method subprocess::Popen::kill", "method subprocess::Popen::_execute_child",
        "import subprocess::Popen::import fcntl", "method subprocess::Popen::_wait",
        "class subprocess::Popen::Handle", "method subprocess::Popen::Handle::close",
        "method subprocess::Popen::looped", "method subprocess::Popen::waited"}},
      // Every branch of an if/elif/else in a class body holds members.
      {"loader.py",
       "class Loader:\n    if sys.platform == 'win32':\n        def open_win(self):\n"
       "            pass\n    elif sys.platform == 'darwin':\n        def open_mac(self):\n"
       "            pass\n    elif sys.platform == 'linux':\n        def open_linux(self):\n"
       "            pass\n    else:\n        def open_posix(self):\n            pass\n",
       {"class loader::Loader", "method loader::Loader::open_win",
        "method loader::Loader::open_mac", "method loader::Loader::open_linux",
        "method loader::Loader::open_posix"}},
      // An interface's method signatures are its methods; its properties are not.
      {"store.ts",
       "export interface Store<T> {\n  load(id: string): T;\n  save(item: T): void;\n"
       "  size: number;\n}\ninterface Subscribable { subscribe(o: Observer): Unsubscribable }\n",
       {"interface store::Store", "method store::Store::load", "method store::Store::save",
        "interface store::Subscribable", "method store::Subscribable::subscribe"}},
      // Functions declared in an extern block, at file level or in a module; a trait's function
      // without a body stays none.
      {"intrinsics.rs",
       "extern \"rust-intrinsic\" {\n    pub fn transmute<T, U>(e: T) -> U;\n"
       "    fn size_of<T>() -> usize;\n}\nmod c { extern \"system\" { pub fn GetLastError() -> "
       "u32; } "
       "}\ntrait T { fn m(&self); }\n",
       {"function intrinsics::transmute", "function intrinsics::size_of",
        "function intrinsics::GetLastError", "class intrinsics::T"}},
      // The type after `for` names the type whatever path it is written with.
      {"lex.rs",
       "impl fmt::Display for crate::tokens::Token {\n    fn fmt(&self) {}\n}\n"
       "impl<'a> Iterator for &'a mut super::Lines<'a> {\n    fn next(&mut self) {}\n}\n",
       {"method lex::Token::fmt", "method lex::Lines::next"}},
      // A dotted namespace qualifies its members with each of its names.
      {"shapes.ts",
       "namespace Geometry.Circles {\n  export function area(r: number) { return r * r; }\n}\n"
       "module Outer.Middle.Inner { export class Pt {} }\n",
       {"function shapes::Geometry::Circles::area", "class shapes::Outer::Middle::Inner::Pt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ":\n" + c.source);
    auto parsed = parse_one(c.path, c.source);
    EXPECT_THAT(node_lines(parsed.nodes), ElementsAreArray(c.expected));
  }
}

// A name defined twice is the definition that stands when the module has run: the later one, with
// its own lines.
TEST(NodeKinds, ALaterDefinitionReplacesAnEarlierOne) {
  struct Redefined {
    const char* path;
    const char* source;
    const char* fqn;
    uint32_t start_row;
  };
  const Redefined cases[] = {
      {"subprocess.py",
       "class Popen:\n    if _mswindows:\n        def _execute_child(self):\n"
       "            windows()\n    else:\n        def _execute_child(self):\n"
       "            posix()\n",
       "subprocess::Popen::_execute_child", 5},
      {"compat.py",
       "try:\n    from _json import scan\nexcept ImportError:\n    def scan(s):\n"
       "        pass\n\ndef scan(s):\n    return s\n",
       "compat::scan", 6},
      {"k.py",
       "class K:\n    @property\n    def size(self):\n        return 1\n"
       "    @size.setter\n    def size(self, value):\n        pass\n",
       "k::K::size", 5},
  };
  for (const Redefined& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ":\n" + c.source);
    auto parsed = parse_one(c.path, c.source);
    std::vector<uint32_t> rows;
    for (const CodeNode& n : parsed.nodes) {
      if (n.fqn.text == c.fqn) rows.push_back(n.span.start_row);
    }
    EXPECT_THAT(rows, ElementsAre(c.start_row));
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
      {"m.py", "class K:\n    if X:\n        def p(self):\n            go()\n", {"m::K::p"}},
      {"I.java", "interface I { default void m() { run(); } }", {"I::I::m"}},
      {"r.ts", "abstract class R { save() { write(); } }", {"r::R::save"}},
      // A function or class declared inside a function is a symbol of the file's top level, and
      // its calls start there; one inside a method is no symbol, so its calls are the method's.
      {"l.js",
       "function runInContext() {\n  function baseIsEqual() { return baseIsEqualDeep(); }\n"
       "  function baseIsEqualDeep() {}\n  class Stack { clear() { reset(); } }\n"
       "  return baseIsEqual();\n}\n",
       {"l::baseIsEqual", "l::Stack::clear", "l::runInContext"}},
      {"response.js",
       "function install(res) {\n  res.sendfile = function (path) {\n"
       "    function onfinish(err) { done(err); }\n    send(path, onfinish);\n  };\n}\n",
       {"response::install", "response::onfinish", "response::res::sendfile"}},
      {"m.py",
       "def outer():\n    def inner():\n        go()\n    class L:\n        def n(self):\n"
       "            stop()\n    return inner()\n",
       {"m::inner", "m::L::n", "m::outer"}},
      {"unix_events.py",
       "class Loop:\n    def _sock_add_cancellation_callback(self, fut, sock):\n"
       "        def cb(fut):\n            self.remove_reader(fut)\n"
       "        fut.add_done_callback(cb)\n    def remove_reader(self, fut):\n        pass\n",
       {"unix_events::Loop::_sock_add_cancellation_callback",
        "unix_events::Loop::_sock_add_cancellation_callback"}},
      {"A.java",
       "class A { void m() { new Thread() { public void run() { go(); } }; } }",
       {"A::A::m"}},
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
