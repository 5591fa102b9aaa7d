/*
 * Checks the C++ adapter's names, export rules, signatures, return types, parameters, doc
 * comments, class names, include paths and using targets on small parsed sources. Most tests run a
 * table of cases, parsing each one on its own and comparing the adapter's result with the expected
 * field. `nth` picks the wanted definition in pre-order, so a nested class's methods are counted
 * before the later members of the outer class. The final test checks that a very deep declarator
 * is read without overflowing.
 */
#include "adapter_fixture.h"
#include "languages/cpp_lang.h"
#include <gtest/gtest.h>

namespace tw {
namespace {

using testing_adapters::parse;
namespace cpp = languages::cpp_lang;
using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The name is the last part of a qualified declarator, and the parent is the part right before it,
// with template arguments dropped. So "a::b::C::run" gives parent "C", "Box<T>::get" gives "Box",
// and a leading "::" gives no parent. A method defined inside its class body has no qualified
// parent either.
TEST(CppAdapter, FunctionNamesDropQualifiers) {
  struct Case {
    const char* source;
    int nth;
    std::optional<std::string> name;
    std::optional<std::string> parent;
  };
  const Case kCases[] = {
      {"void run() { }", 0, "run", std::nullopt},
      {"void Shape::draw() { }", 0, "draw", "Shape"},
      {"Shape::~Shape() { }", 0, "~Shape", "Shape"},
      {"void ns::A::run() {}", 0, "run", "A"},
      {"void a::b::C::run() {}", 0, "run", "C"},
      {"void ns::helper() {}", 0, "helper", "ns"},
      {"template <class T> T Box<T>::get() const { }", 0, "get", "Box"},
      {"bool operator==(const A& o) const { }", 0, "operator==", std::nullopt},
      {"bool A::operator<(const A& o) const { }", 0, "operator<", "A"},
      {"const Item& A::first() { }", 0, "first", "A"},
      {"int* make() { }", 0, "make", std::nullopt},
      {"void ::global() {}", 0, "global", std::nullopt},
      {"template <> bool is_nan<float>(float x) { }", 0, "is_nan", std::nullopt},
      {"void (*A::handler(int sig))(int) { }", 0, "handler", "A"},
      {"template <> void A::f<int>() { }", 0, "f", "A"},
      {"constexpr bool operator== [[nodiscard]] (const A& x) { }", 0, "operator==", std::nullopt},
      {"class Shape { double area() const { return 0; } };", 0, "area", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Cpp, c.source);
    TSNode node = parsed.find("function_definition", c.nth);
    ASSERT_FALSE(ts_node_is_null(node));
    EXPECT_EQ(cpp::function_name(node, parsed.source), c.name);
    EXPECT_EQ(cpp::qualified_parent(node, parsed.source), c.parent);
  }
}

// Export follows the last access specifier before the member in its own class body. The starting
// point is private in a class and public in a struct. Specifiers inside a nested class do not
// carry out of it. Free functions are exported unless they are static.
TEST(CppAdapter, ExportFollowsAccessSpecifiers) {
  struct Case {
    const char* source;
    int nth;
    bool exported;
  };
  const Case kCases[] = {
      {"class Shape { int id() { return 1; } public: double area() const { return 0; } };", 0,
       false},
      {"class Shape { int id() { return 1; } public: double area() const { return 0; } };", 1,
       true},
      {"struct Shape { int id() { return 1; } };", 0, true},
      {"struct Shape { private: int id() { return 1; } };", 0, false},
      {"class Shape { public : int id() { return 1; } };", 0, true},
      {"class Shape { public: protected: int id() { return 1; } };", 0, false},
      // Access words elsewhere (comments, names, nested classes) do not count.
      {"class A { /* public: */ int f() { return 0; } };", 0, false},
      {"class A { int publicity; int f() { return 0; } };", 0, false},
      {"class A { struct B { public: int g() { return 0; } }; int f() { return 0; } };", 1, false},
      {"class A { public: struct B { private: int g() { return 0; } }; int f() { return 0; } };", 1,
       true},
      {"struct S { private: int a() { return 0; } public: int b() { return 0; } };", 1, true},
      {"static void tick() { }", 0, false},
      {"void run() { }", 0, true},
  };
  // With the nested struct B, g comes first in pre-order, so nth 1 is the outer f.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Cpp, c.source);
    EXPECT_EQ(cpp::is_exported(parsed.find("function_definition", c.nth), parsed.source),
              c.exported);
  }
}

// The signature is the text before the body. The return type drops a trailing & or * but keeps
// const and template arguments. A destructor has no return type, and neither does any node that is
// not a function.
TEST(CppAdapter, SignaturesAndReturnTypes) {
  struct Case {
    const char* source;
    const char* kind;
    const char* signature;
    std::optional<std::string> return_type;
  };
  const Case kCases[] = {
      {"class Circle : public Shape { };", "class_specifier", "class Circle : public Shape",
       std::nullopt},
      {"const Item& first() { }", "function_definition", "const Item& first()", "const Item"},
      {"int* make() { }", "function_definition", "int* make()", "int"},
      {"std::string name() const { }", "function_definition", "std::string name() const",
       "std::string"},
      {"const std::vector<int>& all() { }", "function_definition", "const std::vector<int>& all()",
       "const std::vector<int>"},
      {"static unsigned long count() { }", "function_definition", "static unsigned long count()",
       "unsigned long"},
      {"Shape::~Shape() { }", "function_definition", "Shape::~Shape()", std::nullopt},
      {"#include <vector>\n", "preproc_include", "#include <vector>", std::nullopt},
      // Only functions and methods have a return type.
      {"using std::vector;", "using_declaration", "using std::vector;", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Cpp, c.source);
    TSNode node = parsed.find(c.kind);
    EXPECT_EQ(cpp::extract_signature(node, parsed.source), c.signature);
    EXPECT_EQ(cpp::extract_return_type(node, parsed.source), c.return_type);
  }
}

// Parameter types are normalized with a space before each &, * or array bracket, so "const char*
// s" gives "const char *". An unnamed parameter is named by its type text. A pack or a C-style
// "..." gives no parameter at all.
TEST(CppAdapter, Parameters) {
  struct Case {
    const char* source;
    Pairs params;
  };
  const Case kCases[] = {
      {"void set(const char* s, int& n, int v = 0, double arr[]) { }",
       {{"s", "const char *"}, {"n", "int &"}, {"v", "int"}, {"arr", "double []"}}},
      {"void f(int, char*) { }", {{"int", "int"}, {"char *", "char *"}}},
      // A default value never names the parameter.
      {"void f(int v = kDef, Mode m = Mode::Fast) { }", {{"v", "int"}, {"m", "Mode"}}},
      {"void f(const std::string& s, std::vector<int> v, std::map<K, V>* m) { }",
       {{"s", "const std::string &"}, {"v", "std::vector<int>"}, {"m", "std::map<K, V> *"}}},
      {"void f(int&& r, auto x, const T&) { }",
       {{"r", "int &&"}, {"x", "auto"}, {"const T &", "const T &"}}},
      {"void f(Args... args, ...) { }", {}},
      // The handler's own parameters, not those of the function pointer it returns.
      {"void (*handler(int sig))(int) { }", {{"sig", "int"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Cpp, c.source);
    EXPECT_EQ(cpp::extract_parameters(parsed.find("function_definition"), parsed.source), c.params);
  }
}

// The comment above a template is the doc comment of the function that the template wraps. A
// comment above a method inside a class body counts too.
TEST(CppAdapter, Docstrings) {
  struct Case {
    const char* source;
    std::optional<std::string> docstring;
  };
  const Case kCases[] = {
      {"class A {\n  // Area of it.\n  double area() { return 0; }\n};", "// Area of it."},
      {"// Builds.\n// Twice.\nvoid build() {}", "// Builds.\n// Twice."},
      {"/// Gets.\ntemplate <class T>\nT get() { }", "/// Gets."},
      {"void build() {}", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto parsed = parse(Language::Cpp, c.source);
    EXPECT_EQ(cpp::extract_docstring(parsed.find("function_definition"), parsed.source),
              c.docstring);
  }
}

// A forward declaration such as "class Q;" still has a class name.
TEST(CppAdapter, ClassNamesIncludesAndUsings) {
  auto parsed = parse(Language::Cpp, "struct P { int x; };\nclass Q;\n");
  EXPECT_EQ(cpp::class_name(parsed.find("struct_specifier"), parsed.source), "P");
  EXPECT_EQ(cpp::class_name(parsed.find("class_specifier"), parsed.source), "Q");

  struct Case {
    const char* source;
    const char* kind;
    std::optional<std::string> target;
  };
  const Case kCases[] = {
      {"#include \"foo.hpp\"\n", "preproc_include", "foo.hpp"},
      {"#include <vector>\n", "preproc_include", "vector"},
      {"using std::vector;", "using_declaration", "std::vector"},
      {"using namespace std;", "using_declaration", "std"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.source);
    auto p = parse(Language::Cpp, c.source);
    TSNode node = p.find(c.kind);
    // Include paths lose their quotes or angle brackets. A using target is the named scope or
    // name, without "using", "namespace" or the semicolon.
    auto got = std::string_view(c.kind) == "preproc_include"
                   ? cpp::extract_include_path(node, p.source)
                   : cpp::extract_using_target(node, p.source);
    EXPECT_EQ(got, c.target);
  }
}

// The return type goes a hundred thousand stars deep and the parameter a hundred thousand
// ampersands. The name, the parent, the return type and a single parameter still come out.
TEST(CppAdapter, DeepDeclaratorsDoNotOverflow) {
  const int depth = 100000;
  std::string source =
      "int " + std::string(depth, '*') + "A::f(int " + std::string(depth, '&') + " p) { }\n";
  auto parsed = parse(Language::Cpp, source);
  TSNode node = parsed.find("function_definition");
  ASSERT_FALSE(ts_node_is_null(node));
  EXPECT_EQ(cpp::function_name(node, parsed.source), "f");
  EXPECT_EQ(cpp::qualified_parent(node, parsed.source), "A");
  EXPECT_EQ(cpp::extract_return_type(node, parsed.source), "int");
  EXPECT_EQ(cpp::extract_parameters(node, parsed.source).size(), 1u);
}

}  // namespace
}  // namespace tw
