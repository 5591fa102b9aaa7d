// Calls from one file into another, indexed by the real index run and read back through the
// impact tool: a receiver typed by what initialises it, by its declared field type or by a
// namespace qualifier reaches the method in the other file; a receiver of unknown type reaches
// nothing.
#include "tw/mcp/tool_handlers.h"
#include "tw/testing/temp_repo.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tw::mcp {
namespace {

using testing::TempRepo;

// One row of the table: the callee's text and the caller's text are written as two files of one
// fresh repository, then the direct callers of `symbol` are checked for `caller`. As the rows
// show, every FQN starts with its file's stem: "src/ledger.rs" gives "ledger::" and "Store.cs"
// gives "Store::".
struct Case {
  std::string_view label;
  std::string_view callee_path;
  std::string_view callee_text;
  std::string_view caller_path;
  std::string_view caller_text;
  std::string_view symbol;  // the called symbol, whose incoming impact is asked for
  std::string_view caller;  // the caller's FQN
  // A false row asserts that the caller is absent, so it fails if the call was bound by the
  // method's bare name alone.
  bool bound;               // whether the caller is listed
};

// Rust callee shared by three rows: `new` returns a Ledger, so a receiver bound from
// `Ledger::new(...)` or from a `Ledger { ... }` literal has a known type, while one bound from
// `open_book()` has none.
constexpr std::string_view kLedger =
    "pub struct Ledger {\n    name: String,\n}\n\n"
    "impl Ledger {\n"
    "    pub fn new(name: &str) -> Ledger {\n        Ledger { name: name.to_string() }\n    }\n\n"
    "    pub fn post(&mut self, amount: i64) -> i64 {\n        amount\n    }\n"
    "}\n";

// Go callee: NewRateTable returns *RateTable, so a variable assigned from it, or from
// `&RateTable{}`, resolves to the pointer-receiver method Quote.
constexpr std::string_view kRates =
    "package shop\n\n"
    "type RateTable struct {\n\trates map[string]int\n}\n\n"
    "func NewRateTable() *RateTable {\n\treturn &RateTable{}\n}\n\n"
    "func (t *RateTable) Quote(zone string) int {\n\treturn t.rates[zone]\n}\n";

// C# callee: Find is declared to return Customer, so the `var` assigned from `store.Find` is typed
// only when `store` itself is declared CustomerStore; declared `object`, nothing can be known.
constexpr std::string_view kStore =
    "public class Customer {\n    public void AddPoints(int n) { }\n}\n\n"
    "public class CustomerStore {\n    public Customer Find(string id) { return null; }\n}\n";

// C++ class for the field rows: the caller never initialises `packer`, so its type can come only
// from the member declaration `BinPacker packer;`, and without that declaration nothing binds.
constexpr std::string_view kPacker =
    "class BinPacker {\n public:\n  int pack(int items) { return items; }\n};\n";

// Tokens and Lines both define `advance` in one file, and Parser::tokens returns &mut Tokens, so
// `p.tokens().advance()` has to follow that return type to pick Tokens over Lines.
constexpr std::string_view kLexer =
    "pub struct Tokens {}\npub struct Lines {}\npub struct Parser { t: Tokens }\n\n"
    "impl Tokens {\n    pub fn advance(&mut self) -> usize { 1 }\n}\n\n"
    "impl Lines {\n    pub fn new() -> Lines { Lines {} }\n"
    "    pub fn advance(&mut self) -> usize { 2 }\n}\n\n"
    "impl Parser {\n    pub fn new() -> Parser { Parser { t: Tokens {} } }\n"
    "    pub fn tokens(&mut self) -> &mut Tokens { &mut self.t }\n}\n";

// Rows mostly come in groups that share the callee text and change one detail of the caller, so a
// false row shows that this detail alone keeps the call from binding.
constexpr Case kCases[] = {
    {"rust constructor", "src/ledger.rs", kLedger, "src/main.rs",
     "fn run() {\n    let mut book = Ledger::new(\"main\");\n    book.post(5);\n}\n",
     "ledger::Ledger::post", "main::run", true},
    {"rust struct literal", "src/ledger.rs", kLedger, "src/main.rs",
     "fn run() {\n    let book = Ledger { name: String::new() };\n    book.post(5);\n}\n",
     "ledger::Ledger::post", "main::run", true},
    {"rust unknown initialiser", "src/ledger.rs", kLedger, "src/main.rs",
     "fn run() {\n    let book = open_book();\n    book.post(5);\n}\n", "ledger::Ledger::post",
     "main::run", false},
    {"go constructor function", "rates.go", kRates, "checkout.go",
     "package shop\n\nfunc Checkout() int {\n\ttable := NewRateTable()\n"
     "\treturn table.Quote(\"eu\")\n}\n",
     "rates::RateTable::Quote", "checkout::Checkout", true},
    {"go struct literal", "rates.go", kRates, "checkout.go",
     "package shop\n\nfunc Checkout() int {\n\ttable := &RateTable{}\n"
     "\treturn table.Quote(\"eu\")\n}\n",
     "rates::RateTable::Quote", "checkout::Checkout", true},
    {"go unknown function", "rates.go", kRates, "checkout.go",
     "package shop\n\nfunc Checkout() int {\n\ttable := loadTable()\n"
     "\treturn table.Quote(\"eu\")\n}\n",
     "rates::RateTable::Quote", "checkout::Checkout", false},
    {"csharp method result", "Store.cs", kStore, "Program.cs",
     "public class Program {\n    public static void Reward(CustomerStore store) {\n"
     "        var ann = store.Find(\"ann\");\n        ann.AddPoints(5);\n    }\n}\n",
     "Store::Customer::AddPoints", "Program::Program::Reward", true},
    {"csharp untyped receiver", "Store.cs", kStore, "Program.cs",
     "public class Program {\n    public static void Reward(object store) {\n"
     "        var ann = store.Find(\"ann\");\n        ann.AddPoints(5);\n    }\n}\n",
     "Store::Customer::AddPoints", "Program::Program::Reward", false},
    {"cpp namespace qualifier", "shipping.cpp",
     "namespace shop {\nint plan_shipment(int weight) { return weight * 2; }\n}\n", "order.cpp",
     "int order_total(int w) { return shop::plan_shipment(w); }\n", "shipping::shop::plan_shipment",
     "order::order_total", true},
    {"cpp other namespace", "shipping.cpp",
     "namespace shop {\nint plan_shipment(int weight) { return weight * 2; }\n}\n", "order.cpp",
     "int order_total(int w) { return depot::plan_shipment(w); }\n",
     "shipping::shop::plan_shipment", "order::order_total", false},
    {"cpp field", "bins.hpp", kPacker, "order.cpp",
     "#include \"bins.hpp\"\n\nclass Order {\n public:\n"
     "  int fill(int n) { return packer.pack(n); }\n\n private:\n  BinPacker packer;\n};\n",
     "bins::BinPacker::pack", "order::Order::fill", true},
    {"cpp field through this", "bins.hpp", kPacker, "order.cpp",
     "class Order {\n public:\n  int fill(int n) { return this->packer.pack(n); }\n\n"
     " private:\n  BinPacker packer;\n};\n",
     "bins::BinPacker::pack", "order::Order::fill", true},
    // Methods of one name in two impl blocks of a file are two symbols.
    {"rust impl type", "src/lex.rs", kLexer, "src/main.rs",
     "fn run() {\n    let mut l = Lines::new();\n    l.advance();\n}\n", "lex::Lines::advance",
     "main::run", true},
    {"rust impl type, the other", "src/lex.rs", kLexer, "src/main.rs",
     "fn run() {\n    let mut l = Lines::new();\n    l.advance();\n}\n", "lex::Tokens::advance",
     "main::run", false},
    {"rust chained call", "src/lex.rs", kLexer, "src/main.rs",
     "fn run() {\n    let mut p = Parser::new();\n    p.tokens().advance();\n}\n",
     "lex::Tokens::advance", "main::run", true},
    {"rust macro argument", "src/calc.rs", "pub fn total(x: u32) -> u32 { x }\n", "src/main.rs",
     "fn run() {\n    println!(\"{}\", total(3));\n}\n", "calc::total", "main::run", true},
    // A call on `this` binds to the enclosing class's method or its bases', never another's.
    {"java this call", "Abbrev.java",
     "public class AbbreviationMap {\n    public Object get(String k) { return null; }\n}\n",
     "Flags.java",
     "public class TicketFlags {\n    boolean match(String s) { return this.get(s) != null; }\n}\n",
     "Abbrev::AbbreviationMap::get", "Flags::TicketFlags::match", false},
    // A receiver of unknown type binds to no namesake, not even the one in the caller's file.
    {"python unknown receiver", "strings.py",
     "class UserString:\n    def join(self, seq):\n        return seq\n", "pool.py",
     "class Pool:\n    def join(self):\n        pass\n\n\ndef stop(worker):\n    worker.join()\n",
     "pool::Pool::join", "pool::stop", false},
    {"python self call", "strings.py",
     "class UserString:\n    def join(self, seq):\n        return seq\n", "pool.py",
     "class Pool:\n    def join(self):\n        pass\n\n    def close(self):\n        "
     "self.join()\n",
     "pool::Pool::join", "pool::Pool::close", true},
    // A header holding C++ is C++, and a method defined outside its class keeps the class.
    {"cpp header method", "shape.h",
     "namespace geo {\nclass Circle {\n public:\n  int count() const { return 1; }\n};\n}\n",
     "app.cpp", "#include \"shape.h\"\n\nint run() {\n  geo::Circle c;\n  return c.count();\n}\n",
     "shape::geo::Circle::count", "app::run", true},
    {"cpp out-of-class method", "shape.cpp",
     "#include \"shape.h\"\n\nnamespace geo {\nvoid Circle::scale(double k) {}\n}\n", "app.cpp",
     "#include \"shape.h\"\n\nvoid run() {\n  geo::Circle c;\n  c.scale(2);\n}\n",
     "shape::geo::Circle::scale", "app::run", true},
    {"cpp untyped receiver", "bins.hpp", kPacker, "order.cpp",
     "class Order {\n public:\n  int fill(int n) { return packer.pack(n); }\n};\n",
     "bins::BinPacker::pack", "order::Order::fill", false},
};

// Each row gets its own TempRepo with `watch = false` in its configuration, written before the two
// source files and before open_test_state opens the folder.
TEST(CrossFileCalls, TypedReceiversAndQualifiedCallsReachTheCalleeInAnotherFile) {
  for (const Case& c : kCases) {
    // All rows run inside one test, so the label is what names a failing row in the output.
    SCOPED_TRACE(c.label);
    TempRepo repo;
    repo.write(".tarn-wick.toml", "watch = false\n");
    repo.write(c.callee_path, c.callee_text);
    repo.write(c.caller_path, c.caller_text);
    // `own` holds the opened state that the ToolContext on the next line refers to through
    // `*own.state`, and it lives until the end of this iteration.
    OpenedState own = testing_fixture::open_test_state(repo.root());
    // Only direct callers of `c.symbol` are examined; `c.bound` decides whether `c.caller` must be
    // listed among them or must be missing.
    testing_fixture::expect_direct_caller(ToolContext(*own.state), c.symbol, c.caller, c.bound);
  }
}

}  // namespace
}  // namespace tw::mcp
