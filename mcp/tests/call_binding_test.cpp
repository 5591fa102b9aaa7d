// Calls written without an owner, and calls on a receiver whose type has namesakes elsewhere,
// indexed by the real index run and read back through the impact tool: a bare call reaches a
// function its file can see (its own, its package's, an imported one; in Java, C# and C++ also a
// method of the enclosing class), never another type's method, a builtin or a value; a receiver's
// type is its own file's or package's before any other. A script's function value used where it
// stands is referenced there.
#include "tw/mcp/tool_handlers.h"
#include "tw/testing/temp_repo.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::mcp {
namespace {

using testing::TempRepo;

struct Case {
  std::string_view label;
  std::vector<std::pair<std::string_view, std::string_view>> files;
  std::string_view symbol;  // the called symbol, whose incoming impact is asked for
  std::string_view caller;  // the caller's FQN
  bool bound;               // whether the caller is listed
};

constexpr std::string_view kGobError =
    "package gob\n\nfunc errorf(format string, args ...any) {\n\tpanic(format)\n}\n";
constexpr std::string_view kGobDecode =
    "package gob\n\nfunc decodeUint(n int) {\n\terrorf(\"negative %d\", n)\n}\n\n"
    "func (dec *Decoder) compileDec(n int) int {\n\treturn n\n}\n\n"
    "func (dec *Decoder) run() {\n\tdec.compileDec(1)\n}\n";
constexpr std::string_view kGobDecoder = "package gob\n\ntype Decoder struct {\n\tn int\n}\n";
constexpr std::string_view kAsmParse =
    "package asm\n\ntype Parser struct {\n\tn int\n}\n\n"
    "func (p *Parser) errorf(format string, args ...any) {\n\tpanic(format)\n}\n";
constexpr std::string_view kTls = "package tls\n\nfunc Server(conn int) int {\n\treturn conn\n}\n";
constexpr std::string_view kHttpServer =
    "package http\n\ntype Server struct {\n\tAddr string\n}\n\n"
    "func (srv *Server) Serve(l int) error {\n\treturn nil\n}\n\n"
    "func (srv *Server) ListenAndServe() error {\n\tln := 1\n\treturn srv.Serve(ln)\n}\n";
constexpr std::string_view kDecimal =
    "class Decimal:\n    def min(self, other):\n        return self\n";
constexpr std::string_view kResponse =
    "var send = require('send');\n"
    "var res = module.exports = {};\n"
    "res.send = function send(body) {\n  return body;\n};\n"
    "res.sendFile = function sendFile(path) {\n  var next = this.next;\n"
    "  send(this.req, path);\n  sendfile(this, path);\n  next();\n};\n"
    "function sendfile(res, path) {\n  return path;\n}\n";
constexpr std::string_view kRouter = "function next() {\n  return 1;\n}\nmodule.exports = next;\n";
constexpr std::string_view kInventory =
    "export class Inventory {\n  restock(sku, n) {\n    return report(sku, n);\n  }\n}\n"
    "function report(sku, n) {\n  return formatStockLine(sku, n);\n}\n"
    "function formatStockLine(sku, n) {\n  return sku + n;\n}\n";
constexpr std::string_view kStockCli =
    "import { Inventory } from './inventory.js';\n\n"
    "export function runStockCli(sku) {\n  const inventory = new Inventory();\n"
    "  inventory.restock(sku, 10);\n}\n";

constexpr std::string_view kLodash =
    "function runInContext(context) {\n  function baseIsEqual(value, other) {\n"
    "    return baseIsEqualDeep(value, other);\n  }\n"
    "  function baseIsEqualDeep(object, other) {\n    return object === other;\n  }\n"
    "  return baseIsEqual;\n}\n";
constexpr std::string_view kUnixEvents =
    "class Loop:\n    def _sock_add_cancellation_callback(self, fut, sock):\n"
    "        def cb(fut):\n            self.remove_reader(sock)\n"
    "        fut.add_done_callback(cb)\n\n    def remove_reader(self, fd):\n        return fd\n";
constexpr std::string_view kExpressApplication =
    "var app = exports = module.exports = {};\n"
    "app.set = function set(setting, val) {\n  return this;\n};\n";
constexpr std::string_view kExpressResponse =
    "var res = module.exports = {};\n"
    "res.set = res.header = function header(field, val) {\n  return this;\n};\n"
    "res.send = function send(body) {\n  this.set('Content-Type', 'text/html');\n"
    "  return this.end(body);\n};\n";

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      // A function declared inside a function calls from its own symbol; one inside a method is
      // no symbol, and its calls are the method's.
      {"script function nested in a function",
       {{"lodash.js", kLodash}},
       "lodash::baseIsEqualDeep",
       "lodash::baseIsEqual",
       true},
      {"python function nested in a method",
       {{"unix_events.py", kUnixEvents}},
       "unix_events::Loop::remove_reader",
       "unix_events::Loop::_sock_add_cancellation_callback",
       true},
      // `this` in a function bound to res.send is res: its own set, never app's.
      {"script this is its own object",
       {{"lib/application.js", kExpressApplication}, {"lib/response.js", kExpressResponse}},
       "response::res::set",
       "response::res::send",
       true},
      {"script this is no other object",
       {{"lib/application.js", kExpressApplication}, {"lib/response.js", kExpressResponse}},
       "application::app::set",
       "response::res::send",
       false},
      // Go: a bare call reaches its package's function, never another package's method.
      {"go package function",
       {{"asm/parse.go", kAsmParse}, {"gob/decode.go", kGobDecode}, {"gob/error.go", kGobError}},
       "error::errorf",
       "decode::decodeUint",
       true},
      {"go other package's method",
       {{"asm/parse.go", kAsmParse}, {"gob/decode.go", kGobDecode}, {"gob/error.go", kGobError}},
       "parse::Parser::errorf",
       "decode::decodeUint",
       false},
      // Go: the receiver's type is declared in another file of the package.
      {"go receiver type in the package",
       {{"gob/decode.go", kGobDecode}, {"gob/decoder.go", kGobDecoder}},
       "decode::Decoder::compileDec",
       "decode::Decoder::run",
       true},
      // Go: the receiver's type is the file's own, not another package's namesake.
      {"go receiver type in the file",
       {{"crypto/tls/tls.go", kTls}, {"net/http/server.go", kHttpServer}},
       "server::Server::Serve",
       "server::Server::ListenAndServe",
       true},
      // Python: `min` is the builtin, not a method of some class.
      {"python builtin",
       {{"_pydecimal.py", kDecimal},
        {"subprocess.py", "def communicate(a, b):\n    return min(a, b)\n"}},
       "_pydecimal::Decimal::min",
       "subprocess::communicate",
       false},
      {"python function of the file",
       {{"_pydecimal.py", kDecimal},
        {"subprocess.py",
         "def min(a, b):\n    return a\n\n\ndef communicate(a, b):\n    return min(a, b)\n"}},
       "subprocess::min",
       "subprocess::communicate",
       true},
      // JavaScript: a required module and a local are values; a function of the file is not.
      {"javascript required module",
       {{"lib/response.js", kResponse}},
       "response::res::send",
       "response::res::sendFile",
       false},
      {"javascript function of the file",
       {{"lib/response.js", kResponse}},
       "response::sendfile",
       "response::res::sendFile",
       true},
      {"javascript local value",
       {{"lib/response.js", kResponse}, {"lib/router.js", kRouter}},
       "router::next",
       "response::res::sendFile",
       false},
      // JavaScript: what a file of the tree exports, required, is an import.
      {"javascript required file",
       {{"lib/application.js",
         "var query = require('./middleware/query');\n"
         "function lazyrouter() {\n  return query({});\n}\n"},
        {"lib/middleware/query.js",
         "module.exports = function query(options) {\n  return options;\n};\n"
         "function query2() {}\n"}},
       "query::query",
       "application::lazyrouter",
       true},
      // JavaScript: an import written with its file's extension.
      {"javascript import with extension",
       {{"cli.js", kStockCli}, {"inventory.js", kInventory}},
       "inventory::Inventory::restock",
       "cli::runStockCli",
       true},
      // Java: a bare call reaches the enclosing class's method, never another class's.
      {"java enclosing class",
       {{"A.java", "class A {\n  void m() { n(); }\n  void n() {}\n}\n"}},
       "A::A::n",
       "A::A::m",
       true},
      {"java other class",
       {{"A.java", "class A {\n  void m() { helper(); }\n}\n"},
        {"B.java", "class B {\n  void helper() {}\n}\n"}},
       "B::B::helper",
       "A::A::m",
       false},
      // C: functions share one namespace across files; a method of a C++ class is not one.
      {"c function of another folder",
       {{"kernel/sched/core.c", "int wake_up_process(int p) { return p; }\n"},
        {"kernel/fork.c", "int fork(int p) { return wake_up_process(p); }\n"}},
       "core::wake_up_process",
       "fork::fork",
       true},
      {"cpp other class's method",
       {{"a.cpp", "class Timer {\n public:\n  void tick() {}\n};\n"},
        {"b.cpp", "void run() { tick(); }\n"}},
       "a::Timer::tick",
       "b::run",
       false},
  };
  return kCases;
}

TEST(CallBinding, BareCallsAndReceiverTypesReachWhatTheLanguageLetsThemReach) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    TempRepo repo;
    repo.write(".tarn-wick.toml", "watch = false\n");
    for (const auto& [path, text] : c.files) repo.write(std::string(path), text);
    OpenedState own = testing_fixture::open_test_state(repo.root());
    testing_fixture::expect_direct_caller(ToolContext(*own.state), c.symbol, c.caller, c.bound);
  }
}

// A script's function written as an argument, returned, or stored into a property or a
// collection is used where it stands: no dead-code entry, certain or unsure. One bound to nothing
// and called nowhere still is.
TEST(CallBinding, FunctionValuesUsedWhereTheyStandAreNoDeadCode) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("lib/application.js",
             "var app = exports = module.exports = {};\n"
             "app.init = function init() {\n"
             "  this.on('mount', function onmount(parent) {\n    return parent;\n  });\n"
             "};\n"
             "defineGetter(app, 'xhr', function xhr() {\n  return 1;\n});\n"
             "function makeTick() {\n  return function renderTick() {\n    return 2;\n  };\n}\n"
             "var hooks = [function firstHook() {\n  return 3;\n}];\n"
             "var EmptyError = createErrorClass((_super) => function EmptyErrorImpl() {});\n"
             "function lonelyHelper() {\n  return 4;\n}\n");
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  const ToolOutcome dead = tool_find_dead_code(
      ctx, {{"exclude_exported", false}, {"exclude_tests", false}, {"limit", 100}});
  ASSERT_TRUE(dead) << dead.error();
  for (const std::string_view used :
       {"onmount", "xhr", "renderTick", "firstHook", "EmptyErrorImpl"}) {
    EXPECT_EQ(dead->find("`" + std::string(used) + "`"), std::string::npos) << used << *dead;
  }
  EXPECT_NE(dead->find("`lonelyHelper`"), std::string::npos) << *dead;
}

// A bare name given to a tool goes to the most central of its namesakes: the highest PageRank,
// then the most callers. A damping of 0 gives every symbol the same rank, exactly: the callers
// decide, and the namesake first in byte order has fewer.
TEST(CallBinding, NamesakesTiedOnPageRankGoToTheOneWithMoreCallers) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\npagerank_damping = 0.0\n");
  repo.write("a.py", "def ship():\n    return 1\n");
  repo.write("b.py", "def ship():\n    return 2\n");
  repo.write("c.py",
             "from b import ship\n\n\ndef one():\n    return ship()\n\n\n"
             "def two():\n    return ship()\n");
  repo.write("d.py", "from a import ship\n\n\ndef three():\n    return ship()\n");
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);
  const ToolOutcome impact =
      tool_get_impact_graph(ctx, {{"symbol", "ship"}, {"depth", 1}, {"direction", "in"}});
  ASSERT_TRUE(impact) << impact.error();
  EXPECT_NE(impact->find("## Impact Graph: `b::ship`"), std::string::npos) << *impact;
  EXPECT_NE(impact->find("`c::two`"), std::string::npos) << *impact;
}

}  // namespace
}  // namespace tw::mcp
