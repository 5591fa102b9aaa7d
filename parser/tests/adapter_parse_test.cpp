// Whole parse runs over small files of the languages with adapters: the symbols and call edges
// they yield, and the regressions mended in the adapters and their use.
#include "tw/parser/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// One file with every non-import node and every Calls edge it must yield. The lists are compared
// whole, so each must follow the parser's emission order.
struct Case {
  const char* path;
  const char* source;
  std::vector<std::string> nodes;  // "kind fqn" or "kind fqn < parent"
  std::vector<std::string> calls;  // "source -> target"
};

std::string stem_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(name.substr(0, name.find('.')));
}

// When the parse fails or returns no files, a default ParsedFile comes back. The following
// comparisons then report empty lists instead of reading past the result.
ParsedFile parse_one(const Case& c) {
  Parser parser;
  auto result = parser.parse_files({SourceFile{c.path, c.source, stem_of(c.path)}});
  EXPECT_TRUE(result);
  if (!result || result->empty()) return {};
  return std::move(result->front());
}

// Import nodes are skipped, so the rows list only declarations, each as "kind fqn" with " <
// parent" added when a parent is set.
std::vector<std::string> node_lines(const ParsedFile& file) {
  std::vector<std::string> out;
  for (const CodeNode& n : file.nodes) {
    if (n.kind == NodeKind::Import) continue;
    std::string line = std::string(to_string(n.kind)) + " " + n.fqn.str();
    if (n.parent_fqn) line += " < " + *n.parent_fqn;
    out.push_back(std::move(line));
  }
  return out;
}

// Only Calls edges are kept, so other edge kinds never affect the comparison.
std::vector<std::string> call_lines(const ParsedFile& file) {
  std::vector<std::string> out;
  for (const CodeEdge& e : file.edges) {
    if (e.kind == EdgeKind::Calls) out.push_back(e.source.str() + " -> " + e.target.str());
  }
  return out;
}

void check(const Case& c) {
  SCOPED_TRACE(std::string(c.path) + ":\n" + c.source);
  ParsedFile file = parse_one(c);
  EXPECT_EQ(node_lines(file), c.nodes);
  EXPECT_EQ(call_lines(file), c.calls);
}

// A call with no match stays bare, as with "helper". self.size() resolves to the method in the
// same class. os.path.join becomes "path::join". A function nested inside outer is named at module
// level with no parent.
TEST(AdapterParse, Python) {
  const Case kCases[] = {
      {"m.py",
       "def run():\n    helper()\n\nclass A:\n    @property\n    def size(self):\n"
       "        return len(self.items)\n    def grow(self):\n        self.size()\n",
       {"function m::run", "class m::A", "method m::A::size < m::A", "method m::A::grow < m::A"},
       {"m::run -> helper", "m::A::grow -> m::A::size"}},
      {"deco.py",
       "import os\n\n@cache\ndef load(path):\n    return os.path.join(path, 'x')\n"
       "\ndef outer():\n    def inner():\n        load('a')\n    inner()\n",
       {"function deco::load", "function deco::outer", "function deco::inner"},
       {"deco::load -> path::join", "deco::inner -> deco::load", "deco::outer -> deco::inner"}},
  };
  for (const Case& c : kCases) check(c);
}

// Methods in an impl or trait take that type as parent. self.scale() inside the trait resolves to
// "t::Shape::scale", and a path call such as helper::unit is kept as written.
TEST(AdapterParse, Rust) {
  const Case kCases[] = {
      {"lib.rs",
       "struct S;\nimpl S {\n    fn new() -> S { build(); S }\n}\nfn build() {}\n",
       {"class lib::S", "method lib::S::new < lib::S", "function lib::build"},
       {"lib::S::new -> lib::build"}},
      {"t.rs",
       "pub trait Shape {\n    fn area(&self) -> f64 { self.scale() }\n}\n"
       "impl Shape for Sq {\n    fn scale(&self) -> f64 { helper::unit() }\n}\n",
       {"class t::Shape", "method t::Shape::area < t::Shape", "method t::Sq::scale < t::Sq"},
       {"t::Shape::area -> t::Shape::scale", "t::Sq::scale -> helper::unit"}},
  };
  for (const Case& c : kCases) check(c);
}

// Each spec of the grouped type declaration and the alias become separate class nodes. The
// receiver type Store becomes the method's parent, and s.flush() targets "Store::flush" with no
// file prefix.
TEST(AdapterParse, Go) {
  const Case kCases[] = {
      {"store.go",
       "package p\n\ntype (\n\tA int\n\tB string\n)\n\ntype ID = string\n\n"
       "func (s *Store) Close() error { return s.flush() }\n",
       {"class store::A", "class store::B", "class store::ID",
        "method store::Store::Close < store::Store"},
       {"store::Store::Close -> Store::flush"}},
  };
  for (const Case& c : kCases) check(c);
}

// Java names carry both the file stem and the class, so K.java's class is "K::K" and its
// constructor is "K::K::K". Outer.log and this.size() both resolve against the enclosing classes.
TEST(AdapterParse, Java) {
  const Case kCases[] = {
      {"K.java",
       "class K {\n  K() { init(); }\n  @Override public String toString() { return name(); }\n}\n",
       {"class K::K", "method K::K::K < K::K", "method K::K::toString < K::K"},
       {"K::K::K -> init", "K::K::toString -> name"}},
      {"Outer.java",
       "class Outer {\n  static class Inner {\n    void run() { Outer.log(this.size()); }\n  "
       "}\n}\n",
       {"class Outer::Outer", "class Outer::Outer::Inner < Outer::Outer",
        "method Outer::Outer::Inner::run < Outer::Outer::Inner"},
       {"Outer::Outer::Inner::run -> Outer::Outer::log",
        "Outer::Outer::Inner::run -> Outer::Outer::Inner::size"}},
  };
  for (const Case& c : kCases) check(c);
}

// Rebuild's call to Build resolves to the sibling method "K::K::Build", while Make, with no
// declaration, stays bare.
TEST(AdapterParse, CSharp) {
  const Case kCases[] = {
      // Both methods return Widget: each keeps its own name.
      {"K.cs",
       "class K {\n  Widget Build() { return Make(); }\n  Widget Rebuild() { return Build(); "
       "}\n}\n",
       {"class K::K", "method K::K::Build < K::K", "method K::K::Rebuild < K::K"},
       {"K::K::Build -> Make", "K::K::Rebuild -> K::K::Build"}},
  };
  for (const Case& c : kCases) check(c);
}

// A static function is still listed. The call to sum, defined later in the file, resolves to
// "main::sum", and the #include lines yield no listed nodes.
TEST(AdapterParse, C) {
  const Case kCases[] = {
      {"main.c",
       "static int add(int a, int b) { return sum(a, b); }\nint sum(int a, int b) { return a + b; "
       "}\n",
       {"function main::add", "function main::sum"},
       {"main::add -> main::sum"}},
      {"io.c",
       "#include \"util/str.h\"\n#include <stdio.h>\nint *make(void) { return alloc(1); }\n",
       {"function io::make"},
       {"io::make -> alloc"}},
  };
  for (const Case& c : kCases) check(c);
}

// The out-of-class definition and the destructor attach to Shape, and the in-class declaration of
// area adds no second node. "ns::helper" gets a parent "shape::ns" even though no such namespace
// is declared here.
TEST(AdapterParse, Cpp) {
  const Case kCases[] = {
      {"shape.cpp",
       "class Shape { public: double area() const; };\n"
       "double Shape::area() const { return compute(); }\n"
       "Shape::~Shape() {}\n"
       "void ns::helper() {}\n",
       {"class shape::Shape", "method shape::Shape::area < shape::Shape",
        "method shape::Shape::~Shape < shape::Shape", "method shape::ns::helper < shape::ns"},
       {"shape::Shape::area -> compute"}},
  };
  for (const Case& c : kCases) check(c);
}

// The declarator is 200,000 pointer stars deep. The test passes if the parse finishes and still
// yields the single function f.
TEST(AdapterParse, DeepDeclaratorsParseWithoutOverflow) {
  const std::string stars(200000, '*');
  Case c{"deep.c", nullptr, {"function deep::f"}, {}};
  const std::string source = "int " + stars + "f(void) { return 0; }\n";
  // c.source points into the local string, which stays alive until parse_one returns.
  c.source = source.c_str();
  ParsedFile file = parse_one(c);
  EXPECT_EQ(node_lines(file), c.nodes);
}

}  // namespace
}  // namespace tw
