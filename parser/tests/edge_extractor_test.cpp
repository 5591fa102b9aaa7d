#include "tw/parser/edge_extractor.h"

#include "edge_extractor/calls.h"
#include "edge_extractor/pending.h"
#include "parse_helpers.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

using testing::edge_lines;
using ::testing::ElementsAreArray;
using testing::parse_tree;

struct EdgesCase {
  const char* path;
  const char* source;
  std::vector<std::string> expected;  // "kind source -> target"
};

// Edges of one file against a symbol table holding `symbols` (name, fqn).
std::vector<std::string> edges_of(const EdgesCase& c,
                                  const std::vector<std::pair<std::string, std::string>>& symbols) {
  auto tree = parse_tree(c.path, c.source);
  ParseSymbolTable table;
  // Each symbol lies in a file of its FQN's first segment, beside the case's file.
  for (const auto& [name, fqn] : symbols) {
    const std::string path = fqn.substr(0, fqn.find("::")) + ".ts";
    table.register_symbol(name, fqn, {}, {path, /*member=*/false});
  }
  const std::string stem = fqn_stem(c.path);
  return edge_lines(edge_extractor::extract_edges(tree.tree.get(), tree.content, c.path, stem,
                                                  *language_from_path(std::string_view(c.path)),
                                                  table));
}

TEST(EdgeExtraction, CallEdges) {
  const EdgesCase cases[] = {
      {"main.ts", "init();", {"calls main::__top_level__ -> app::init"}},
      {"main.ts",
       "console.log(x); window.console.log(x);",
       {"calls main::__top_level__ -> console::log"}},
      {"m.ts",
       "class A { s() { this.save(); user.save(); } }",
       {"calls m::A::s -> m::A::save", "calls m::A::s -> user::save"}},
      {"m.ts",
       "import api from './services/api';\napi.get(); a.b.c(); a().b();",
       {"imports m::import::api -> api::api", "calls m::__top_level__ -> api::api::get",
        "calls m::__top_level__ -> b::c", "calls m::__top_level__ -> a()::b",
        "calls m::__top_level__ -> a"}},
      {"m.ts",
       "const handler = () => { save(); };\nlist.map(() => { go(); });",
       {"calls m::handler -> save", "calls m::__top_level__ -> list::map",
        "calls m::__top_level__ -> go"}},
      {"m.ts", "f(g(x));", {"calls m::__top_level__ -> f", "calls m::__top_level__ -> g"}},
      {"m.ts", "function outer() { class K { run() { go(); } } }", {"calls m::K::run -> go"}},
      {"m.tsx", "function App() { return <a onClick={() => go()} />; }", {"calls m::App -> go"}},
      {"r.rs",
       "fn main() { Foo::new(); self.save(); }",
       {"calls r::main -> Foo::new", "calls r::main -> save"}},
      // A function in an impl block opens the scope of its own node, Type::function.
      {"r.rs", "impl Foo { fn bar(&self) { baz(); } }", {"calls r::Foo::bar -> baz"}},
      // A call on the object itself names the enclosing type's method.
      {"k.cpp", "class A { void f() { this->g(); } void g() {} };", {"calls k::A::f -> k::A::g"}},
      {"p.py",
       "class A:\n    def f(self):\n        def inner():\n            self.g()\n",
       {"calls p::A::f -> p::A::g"}},
      {"r.rs", "impl Foo { fn f(&self) { self.g(); } }", {"calls r::Foo::f -> r::Foo::g"}},
      // `this` in a function bound to an object's member is that object: its own member, or no
      // edge at all, never another object's namesake. Each name of a chain of assignments is a
      // member of its object.
      {"response.js",
       "res.set = res.header = function header(field) { return this; };\n"
       "res.send = function send(body) { this.set(body); this.setHeader(body); };\n"
       "var view = { render: function () { this.paint(); this.send(); }, paint: function () {} "
       "};\n",
       {"calls response::__top_level__ -> response::res::header",
        "calls response::__top_level__ -> response::res::send",
        "calls response::res::send -> response::res::set",
        "calls response::__top_level__ -> response::view::render",
        "calls response::view::render -> response::view::paint",
        "calls response::__top_level__ -> response::view::paint"}},
      // ... or a base's the file defines; never another type's of that name.
      {"p.py",
       "class A:\n    def g(self):\n        pass\n"
       "class B(A):\n    def f(self):\n        self.g()\n        self.h()\n"
       "class C:\n    def h(self):\n        pass\n",
       {"calls p::B::f -> p::A::g", "calls p::B::f -> p::B::h"}},
      {"J.java",
       "class A { void g() {} }\nclass B extends A { void f() { this.g(); } }",
       {"inherits J::B -> A", "calls J::B::f -> J::A::g"}},
      {"k.cpp",
       "namespace n {\nclass A { public: void g() {} };\n"
       "class B : public A { void f() { this->g(); } };\n}",
       {"inherits k::n::B -> A", "calls k::n::B::f -> k::n::A::g"}},
      // A call through a parameter calls a value, not a symbol of that name.
      {"p.py",
       "def walk(top, onerror=None, *hooks):\n    onerror(top)\n    hooks(top)\n"
       "    readline = top.readline\n    readline()\n",
       {}},
      // A Python file calls the function it imported under the name it gave.
      {"p.py",
       "from reprlib import recursive_repr as _recursive_repr\n"
       "@_recursive_repr()\ndef f():\n    pass\n",
       {"calls p::__top_level__ -> reprlib::_recursive_repr"}},
      {"g.go", "package p\nfunc each(fn func(int)) { fn(1) }", {}},
      // Calls written in a macro's arguments, not in a macro's definition.
      {"r.rs",
       "fn main() { println!(\"{} {}\", total(x), a::b(y)); }\n"
       "macro_rules! m { ($x:expr) => { hidden($x) }; }\n#[cfg(not(unix))]\nfn w() {}",
       {"calls r::main -> total", "calls r::main -> a::b"}},
      {"g.go",
       "package p\nimport \"encoding/json\"\nfunc f() { json.Marshal(v); fmt.Println(x) }",
       {"imports g::import -> encoding/json", "calls g::f -> encoding/json::json::Marshal"}},
      // Go conversions to the predeclared types call nothing; a type of the file's own does.
      {"g.go",
       "package p\nfunc f() { _ = uint32(x); _ = uintptr(p); _ = string(b); _ = Celsius(t) }",
       {"calls g::f -> Celsius"}},
      // The same names are calls in other languages.
      {"p.py", "def f():\n    uint32(x)\n", {"calls p::f -> uint32"}},
      // C and C++ functions open a scope named after the declared function.
      {"c.c", "int main(void) { helper(1); return 0; }", {"calls c::main -> helper"}},
      {"k.cpp", "void ns::A::run() { go(); }", {"calls k::ns::A::run -> go"}},
      // Python, Java and C# call nodes make call edges too.
      {"p.py",
       "def f():\n    helper()\n    len(x)\n    obj.run()\n",
       {"calls p::f -> helper", "calls p::f -> obj.run"}},
      {"J.java",
       "class A { void m() { helper(); this.save(); obj.run(); } }",
       {"calls J::A::m -> helper", "calls J::A::m -> J::A::save", "calls J::A::m -> obj.run"}},
      {"C.cs",
       "class A { void M() { Helper(); obj.Run(); } }",
       {"calls C::A::M -> Helper", "calls C::A::M -> obj.Run"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    EXPECT_THAT(edges_of(c, {{"init", "app::init"}}), ElementsAreArray(c.expected));
  }
}

// A macro whose arguments are conditions, text, patterns or assembly calls nothing in them; any
// other macro's arguments are code, also where its name begins like one of those.
TEST(EdgeExtraction, MacroArgumentsAreCallsOnlyWhereTheyAreCode) {
  const std::pair<const char*, bool> cases[] = {
      {"cfg!(f(x))", false},
      {"cfg_if!(f(x))", false},
      {"concat!(f(x))", false},
      {"stringify!(f(x))", false},
      {"include!(f(x))", false},
      {"include_str!(f(x))", false},
      {"include_bytes!(f(x))", false},
      {"env!(f(x))", false},
      {"option_env!(f(x))", false},
      {"matches!(v, f(x))", false},
      {"asm!(f(x))", false},
      {"global_asm!(f(x))", false},
      {"compile_error!(f(x))", false},
      {"println!(\"{}\", f(x))", true},
      {"vec![f(x)]", true},
      {"assert!(f(x))", true},
      {"cfg_attr!(f(x))", true},
      {"envs!(f(x))", true},
  };
  for (const auto& [call, calls] : cases) {
    const std::string source = std::string("fn main() { ") + call + "; }";
    SCOPED_TRACE(source);
    const std::vector<std::string> expected =
        calls ? std::vector<std::string>{"calls r::main -> f"} : std::vector<std::string>{};
    EXPECT_THAT(edges_of({"r.rs", source.c_str(), {}}, {}), ElementsAreArray(expected));
  }
}

// A call on a call's result, after "." or "->", names the member of the type that the inner
// call's declared return type names.
TEST(EdgeExtraction, CallOnACallsResultTakesTheDeclaredReturnType) {
  const EdgesCase cases[] = {
      {"k.cpp",
       "void run() { Parser::get()->advance(); }",
       {"calls k::run -> Tokens::advance", "calls k::run -> Parser::get"}},
      {"k.cpp",
       "void run() { Parser::get().advance(); }",
       {"calls k::run -> Tokens::advance", "calls k::run -> Parser::get"}},
      {"r.rs",
       "fn run() { Parser::new().tokens(); }",
       {"calls r::run -> Parser::tokens", "calls r::run -> Parser::new"}},
      // "Self" names the method's owner.
      {"r.rs",
       "fn run() { Lexer::open().next(); }",
       {"calls r::run -> Lexer::next", "calls r::run -> Lexer::open"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(c.source);
    auto tree = parse_tree(c.path, c.source);
    ParseSymbolTable table;
    table.register_symbol("get", "lex::Parser::get", "Tokens*", {"lex.h", /*member=*/true});
    table.register_symbol("new", "lex::Parser::new", "Parser", {"lex.rs", /*member=*/true});
    table.register_symbol("open", "lex::Lexer::open", "Self", {"lex.rs", /*member=*/true});
    const std::vector<CodeEdge> edges =
        edge_extractor::extract_edges(tree.tree.get(), tree.content, c.path, fqn_stem(c.path),
                                      *language_from_path(std::string_view(c.path)), table);
    EXPECT_THAT(edge_lines(edges), ElementsAreArray(c.expected));
  }
}

// A receiver whose TypeScript type says nothing of its members is a value: its call keeps the
// receiver as written, where a named type owns the method.
TEST(EdgeExtraction, ReceiverTypesThatNameNoMembersLeaveTheReceiver) {
  const EdgesCase cases[] = {
      {"t.ts", "function f(x: Store) { x.run(); }", {"calls t::f -> Store::run"}},
      {"t.ts", "function f(x: any) { x.run(); }", {"calls t::f -> x::run"}},
      {"t.ts", "function f(x: unknown) { x.run(); }", {"calls t::f -> x::run"}},
      {"t.ts", "function f(x: object) { x.run(); }", {"calls t::f -> x::run"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(edges_of(c, {}), ElementsAreArray(c.expected));
  }
}

// A name a script binds to a value at its top level, exported or not, is called as a value and
// makes no edge; one bound to what a file of the tree exports is an import of that file.
TEST(EdgeExtraction, ScriptTopLevelValuesAreNoSymbols) {
  const EdgesCase cases[] = {
      {"m.js", "var send = require('send');\nsend(x);\n", {}},
      {"m.js", "export const run = create();\nrun();\n", {"calls m::__top_level__ -> lib::create"}},
      {"m.js",
       "var isAbsolute = require('./utils').isAbsolute;\nisAbsolute(p);\n",
       {"calls m::__top_level__ -> utils::isAbsolute"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(edges_of(c, {{"send", "send::send"},
                             {"run", "lib::run"},
                             {"create", "lib::create"},
                             {"isAbsolute", "utils::isAbsolute"}}),
                ElementsAreArray(c.expected));
  }
}

// In a macro's arguments a method call is read only on a named receiver: the tokens do not tell
// what a call's result or an element is.
TEST(EdgeExtraction, MacroArgumentsCallMethodsOnlyOfNamedReceivers) {
  const EdgesCase cases[] = {
      {"r.rs", "fn main() { println!(\"{}\", a.g(x)); }", {"calls r::main -> a.g"}},
      {"r.rs", "fn main() { println!(\"{}\", f().g(x)); }", {"calls r::main -> f"}},
      {"r.rs", "fn main() { println!(\"{}\", a[0].g(x)); }", {}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(edges_of(c, {}), ElementsAreArray(c.expected));
  }
}

// A call without an owner reaches a method of the enclosing class in Java, C# and C++; in Python a
// class body is no scope that the call sees.
TEST(EdgeExtraction, BareCallsReachTheEnclosingClassWhereTheLanguageSaysSo) {
  const EdgesCase cases[] = {
      {"k.cpp", "class A { void f() { g(); } void g() {} };", {"calls k::A::f -> k::A::g"}},
      {"J.java", "class A { void f() { g(); } void g() {} }", {"calls J::A::f -> J::A::g"}},
      {"C.cs", "class A { void F() { G(); } void G() {} }", {"calls C::A::F -> C::A::G"}},
      {"p.py",
       "class A:\n    def f(self):\n        g()\n\n    def g(self):\n        pass\n",
       {"calls p::A::f -> g"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(edges_of(c, {}), ElementsAreArray(c.expected));
  }
}

TEST(EdgeExtraction, HeritageEdges) {
  const EdgesCase cases[] = {
      {"h.ts",
       "class A extends B implements C, D {}",
       {"inherits h::A -> h::B", "implements h::A -> C", "implements h::A -> D"}},
      // The grammar keeps type arguments beside the base's identifier, so a generic base counts.
      {"h.ts", "class A extends Base<T> {}", {"inherits h::A -> Base"}},
      {"h.ts", "class A extends ns.Base {}", {}},
      {"h.ts",
       "import { Base } from './models/base';\nclass A extends Base {}",
       {"imports h::import::Base -> base::Base", "inherits h::A -> base::Base"}},
      {"h.ts", "interface I extends J {}", {}},
      {"h.ts", "class A extends _Base {}", {}},
      {"J.java",
       "import lib.model.Base;\nclass A extends Base implements I {}",
       {"inherits J::A -> lib.model.Base::Base"}},
      {"C.cs", "class A : B, IC {}", {"inherits C::A -> h::B", "inherits C::A -> IC"}},
      {"k.cpp", "class D : public B {};", {"inherits k::D -> h::B"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    EXPECT_THAT(edges_of(c, {{"B", "h::B"}}), ElementsAreArray(c.expected));
  }
}

// A C# attribute names its class with "Attribute" added, whatever way it is written; the
// declaration it stands on refers to that class, an assembly's attribute the file's top level.
TEST(EdgeExtraction, CSharpAttributesReferToTheirClass) {
  const EdgesCase cases[] = {
      {"C.cs", "[Marker] class A {}", {"type_reference C::A -> h::MarkerAttribute"}},
      {"C.cs",
       "[Marker(\"x\", Level = 2)] class A {}",
       {"type_reference C::A -> h::MarkerAttribute"}},
      {"C.cs", "[MarkerAttribute] class A {}", {"type_reference C::A -> h::MarkerAttribute"}},
      {"C.cs", "[Lib.Marker] class A {}", {"type_reference C::A -> h::MarkerAttribute"}},
      {"C.cs", "[global::Lib.Marker] class A {}", {"type_reference C::A -> h::MarkerAttribute"}},
      {"C.cs", "[Marker<int>] class A {}", {"type_reference C::A -> h::MarkerAttribute"}},
      {"C.cs",
       "class A { [Marker, Other] void F() {} }",
       {"type_reference C::A::F -> h::MarkerAttribute",
        "type_reference C::A::F -> OtherAttribute"}},
      {"C.cs", "[assembly: Marker]", {"type_reference C::__top_level__ -> h::MarkerAttribute"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    EXPECT_THAT(edges_of(c, {{"MarkerAttribute", "h::MarkerAttribute"}}),
                ElementsAreArray(c.expected));
  }
}

TEST(EdgeExtraction, ImportEdges) {
  const EdgesCase cases[] = {
      {"i.ts",
       "import { a as b } from \"../lib/x\";",
       {"imports i::import::a -> x::a", "imports i::import::b -> x::b"}},
      {"i.ts", "import './styles.css';", {}},
      {"i.ts",
       "import React, { useState } from 'react';",
       {"imports i::import::React -> react::React",
        "imports i::import::useState -> react::useState"}},
      {"i.c", "#include \"util/str.h\"\n#include <stdio.h>\n", {"imports i::import -> util/str.h"}},
      {"i.go", "package p\nimport (\n\t\"fmt\"\n\t\"os\"\n)\n", {"imports i::import -> fmt"}},
      {"i.py", "import os\nfrom a import b\n", {}},
      {"i.rs", "use std::io;", {}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    EXPECT_THAT(edges_of(c, {}), ElementsAreArray(c.expected));
  }
}

TEST(EdgeExtraction, SpansCoverTheWholeNode) {
  auto tree = parse_tree("s.ts", "x;\nfoo(1, 2);");
  ParseSymbolTable table;
  auto edges = edge_extractor::extract_edges(tree.tree.get(), tree.content, "s.ts", "s",
                                             Language::TypeScript, table);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].file_path, "s.ts");
  EXPECT_EQ(edges[0].span, (Span{3, 12, 1, 0, 1, 9}));
}

// A deduced declarator whose value stands outside an init declarator (a condition's `auto`) or
// that has none (a generic lambda's `auto&` parameter) must be read without a value.
TEST(Regression, CppAutoDeclaratorWithoutInitDeclarator) {
  const EdgesCase cases[] = {
      {"k.cpp",
       "void f() { if (auto rel = find()) rel->go(); }",
       {"calls k::f -> find", "calls k::f -> rel->go"}},
      {"k.cpp",
       "void f() { auto g = [](const auto& a) { a.run(); }; g(1); }",
       {"calls k::f -> a.run", "calls k::f -> g"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_THAT(edges_of(c, {}), ElementsAreArray(c.expected));
  }
}

TEST(EdgeExtraction, FileImportsServeOnlyLaterFiles) {
  ParseSymbolTable table;
  auto first = parse_tree("a.ts", "import { helper } from './lib/strings';\nhelper();");
  auto second = parse_tree("b.ts", "helper();");
  auto a = edge_extractor::extract_edges(first.tree.get(), first.content, "a.ts", "a",
                                         Language::TypeScript, table);
  auto b = edge_extractor::extract_edges(second.tree.get(), second.content, "b.ts", "b",
                                         Language::TypeScript, table);
  // A file's own import serves its own calls through the file's import map.
  EXPECT_THAT(edge_lines(a), ElementsAreArray({"imports a::import::helper -> strings::helper",
                                               "calls a::__top_level__ -> strings::helper"}));
  EXPECT_THAT(edge_lines(b), ElementsAreArray({"calls b::__top_level__ -> strings::helper"}));
}

TEST(EdgeExtraction, ModuleFromImportText) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"import x from 'a/b'", "a/b"},
      {"import x from \"it's\"", "it"},
      {"import x from ''", ""},
      {"import x", std::nullopt},
      {"import x from 'open", std::nullopt},
  };
  for (const auto& [text, module] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(edge_extractor::extract_module_from_import(text), module);
  }
}

TEST(EdgeExtraction, BuiltinsCompareTheWholeCalleeInItsOwnLanguage) {
  struct Case {
    Language language;
    const char* callee;
    bool builtin;
  };
  constexpr Case kCases[] = {
      {Language::JavaScript, "console.log", true},
      {Language::TypeScript, "console.log", true},
      {Language::JavaScript, "window.console.log", false},
      {Language::Go, "panic", true},
      {Language::Go, "len", true},
      {Language::Go, "uint32", true},
      {Language::Python, "Print", false},
      {Language::Python, "hash", true},
      {Language::Rust, "vec!", true},
      {Language::C, "hash", false},
      {Language::C, "open", false},
      {Language::Cpp, "copy", false},
      {Language::Java, "print", false},
      {Language::CSharp, "print", false},
      {Language::Rust, "open", false},
      {Language::TypeScript, "print", false},
      {Language::Python, "parseInt", false},
      {Language::Go, "map", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(to_string(c.language)) + " " + c.callee);
    EXPECT_EQ(edge_extractor::is_builtin_call(c.language, c.callee), c.builtin);
  }
}

// A builtin's name calls the language's own function only in that language, and only where the
// caller's file neither defines nor imports a function of that name.
TEST(EdgeExtraction, BuiltinNamesCallOnlyInTheirOwnLanguage) {
  const EdgesCase cases[] = {
      {"c.c",
       "void f(void) { hash(k); copy(a); open(p); close(d); print(s); map(m); delete(n); }",
       {"calls c::f -> hash", "calls c::f -> copy", "calls c::f -> open", "calls c::f -> close",
        "calls c::f -> print", "calls c::f -> map", "calls c::f -> delete"}},
      {"k.cpp",
       "void f() { filter(x); list(y); len(z); }",
       {"calls k::f -> filter", "calls k::f -> list", "calls k::f -> len"}},
      {"r.rs", "fn f() { hash(x); open(p); }", {"calls r::f -> hash", "calls r::f -> open"}},
      {"J.java", "class A { void m() { print(x); } }", {"calls J::A::m -> print"}},
      {"m.ts",
       "parseInt(x); hash(x); print(x);",
       {"calls m::__top_level__ -> hash", "calls m::__top_level__ -> print"}},
      {"m.ts", "class A extends B { constructor() { super(); } }", {"inherits m::A -> B"}},
      {"p.py", "def f():\n    hash(x)\n    open(p)\n    print(x)\n", {}},
      {"g.go",
       "package p\nfunc f() { copy(a, b); _ = len(a); hash(x); close(c) }",
       {"calls g::f -> hash"}},
      // The file's own definition, or an import, of the name is called.
      {"p.py", "def open(p):\n    pass\ndef f():\n    open(p)\n", {"calls p::f -> p::open"}},
      {"p.py", "from os import open\ndef f():\n    open(p)\n", {"calls p::f -> os::open"}},
      {"g.go",
       "package p\nfunc copy(a, b int) {}\nfunc f() { copy(a, b) }",
       {"calls g::f -> g::copy"}},
      {"m.ts", "function parseInt(s) {}\nparseInt(x);", {"calls m::__top_level__ -> m::parseInt"}},
      {"m.ts",
       "import { parseInt } from './num';\nparseInt(x);",
       {"imports m::import::parseInt -> num::parseInt", "calls m::__top_level__ -> num::parseInt"}},
  };
  for (const EdgesCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.source);
    EXPECT_THAT(edges_of(c, {}), ElementsAreArray(c.expected));
  }
}

}  // namespace
}  // namespace tw
