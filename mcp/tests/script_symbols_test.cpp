// JavaScript and TypeScript code as it is written: functions bound to members, prototypes,
// exports, variables and properties, and functions inside namespaces and "declare" blocks, each
// a symbol under its own name that navigation finds, calls reach and skeletons show.
#include "tw/mcp/tool_handlers.h"
#include "tw/testing/temp_repo.h"

#include "tool_fixture.h"
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>

namespace tw::mcp {
namespace {

using testing::TempRepo;

// app is exports and module.exports at once, so its members sit in the module.
// Router.prototype.handle calls app.use, which is the caller checked for app.use. createProgram is
// named only in __export's table until its declaration two lines later.
constexpr std::string_view kApplication = R"(var app = exports = module.exports = {};

/** Registers a middleware. */
app.use = function use(fn) { return this.lazyrouter(fn); };
app.lazyrouter = function lazyrouter(fn) { return fn; };

function Router() {}
Router.prototype.handle = function (req, res) { return app.use(req); };

exports.createRouter = function createRouter() { return new Router(); };
module.exports.double = x => x * 2;
View.prototype = { render: function render(cb) { return cb(); } };
module.exports.helpers = { flatten: (list) => list };

__export(table, { createProgram: () => createProgram });
function createProgram() { return app.use(1); }
)";

// A function value's properties come from elsewhere (mixin(app, proto)).
constexpr std::string_view kExpress = R"(function createApplication() {
  var app = function (req, res, next) { app.handle(req, res, next); };
  mixin(app, proto);
  app.lazyrouter();
  return app;
}
)";

// checkout calls both store.save and twice, the callers checked for each. onSave is named only as
// an argument to register, and the list.map arrow binds v, which must not become a symbol.
constexpr std::string_view kStore = R"(export const store: any = {};
store.save = function save(item: string): string { return item; };

class Cart {}
Cart.prototype.total = function (): number { return 0; };

exports.load = function load(): void {};
const twice = (n: number): number => n * 2;
list.map((v: number) => v + 1);
register(function onSave(item: string): string { return item; });
export function checkout(): string { return store.save(String(twice(1))); }
)";

// area calls square, which gives square the caller checked in its case.
constexpr std::string_view kShapes = R"(export namespace Geometry {
  export function area(r: number): number { return square(r); }
  function square(r: number): number { return r * r; }
}
)";

// The cases expect this file's FQNs to start with "ts.d", the file name less its last extension,
// followed by the namespace name.
constexpr std::string_view kDeclarations = R"(declare namespace ts {
  function createSourceFile(root: string): Program;
  interface Program { emit(): void; }
  class Printer { printFile(name: string): string; }
}
)";

// Indexes the files with watching turned off by the config. For each case it then checks the
// symbol's table entry, that navigate's deps action resolves the agent's spelling to the FQN,
// where the caller appears, and the skeleton line.
TEST(ScriptSymbols, BoundFunctionsNamespacesAndDeclarationsAreSymbols) {
  TempRepo repo;
  repo.write(".tarn-wick.toml", "watch = false\n");
  repo.write("lib/application.js", kApplication);
  repo.write("lib/express.js", kExpress);
  repo.write("src/store.ts", kStore);
  repo.write("src/shapes.ts", kShapes);
  repo.write("types/ts.d.ts", kDeclarations);
  // ctx borrows *own.state, so own must outlive every use of ctx in this test.
  OpenedState own = testing_fixture::open_test_state(repo.root());
  const ToolContext ctx(*own.state);

  struct Case {
    std::string_view name;  // as an agent writes it
    std::string_view fqn;   // the symbol navigation finds
    NodeKind kind;
    bool exported;
    std::string_view signature;
    std::string_view caller;    // a symbol whose call reaches it; empty for none checked
    std::string_view skeleton;  // its line in its file's skeleton; empty for none checked
  };
  const Case cases[] = {
      // Functions assigned to members, prototypes and exports (JavaScript, then TypeScript).
      {"app.use", "application::app::use", NodeKind::Function, false, "app.use = function use(fn)",
       "application::Router::handle",
       "/** Registers a middleware.\napp.use = function use(fn) { ... (1 lines) }"},
      {"app.lazyrouter", "application::app::lazyrouter", NodeKind::Function, false,
       "app.lazyrouter = function lazyrouter(fn)", "express::createApplication", ""},
      {"Router.handle", "application::Router::handle", NodeKind::Method, false,
       "Router.prototype.handle = function (req, res)", "",
       "Router.prototype.handle = function (req, res) { ... (1 lines) }"},
      {"View.render", "application::View::render", NodeKind::Method, false,
       "render: function render(cb)", "", ""},
      {"helpers.flatten", "application::helpers::flatten", NodeKind::Function, true,
       "flatten: (list) => list", "", ""},
      {"createRouter", "application::createRouter", NodeKind::Function, true,
       "exports.createRouter = function createRouter()", "", ""},
      {"store.save", "store::store::save", NodeKind::Function, false,
       "store.save = function save(item: string): string", "store::checkout",
       "store.save = function save(item: string): string { ... (1 lines) }"},
      {"Cart.total", "store::Cart::total", NodeKind::Method, false,
       "Cart.prototype.total = function (): number", "", ""},
      {"load", "store::load", NodeKind::Function, true, "exports.load = function load(): void", "",
       ""},
      // Arrows take the name they are bound to; a declaration wins over an arrow of its name.
      {"double", "application::double", NodeKind::Function, true,
       "module.exports.double = x => x * 2", "", ""},
      {"twice", "store::twice", NodeKind::Function, false, "twice = (n: number): number => n * 2",
       "store::checkout", ""},
      {"onSave", "store::onSave", NodeKind::Function, false,
       "function onSave(item: string): string", "", ""},
      {"createProgram", "application::createProgram", NodeKind::Function, false,
       "function createProgram()", "", ""},
      // Namespaces and declaration blocks qualify the names inside them.
      {"Geometry.area", "shapes::Geometry::area", NodeKind::Function, true,
       "function area(r: number): number", "", ""},
      {"Geometry.square", "shapes::Geometry::square", NodeKind::Function, true,
       "function square(r: number): number", "shapes::Geometry::area", ""},
      {"ts.createSourceFile", "ts.d::ts::createSourceFile", NodeKind::Function, false,
       "function createSourceFile(root: string): Program;", "", ""},
      {"Printer.printFile", "ts.d::ts::Printer::printFile", NodeKind::Method, false,
       "printFile(name: string): string", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An ASSERT failure returns from the whole test body, so one missing symbol ends the remaining
    // cases too.
    const Symbol* symbol = ctx.symbols().find(c.fqn);
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->kind, c.kind);
    EXPECT_EQ(symbol->is_exported, c.exported);
    EXPECT_EQ(symbol->signature, c.signature);
    // The answer must be headed by the FQN. For example, "app.use" must resolve to
    // application::app::use and not merely match some symbol.
    const ToolOutcome deps =
        router_navigate(ctx, {{"action", "deps"}, {"symbol", c.name}, {"depth", 1}});
    ASSERT_TRUE(deps) << deps.error();
    EXPECT_TRUE(deps->starts_with(fmt::format("## Impact Graph: `{}`\n\nDepth", c.fqn))) << *deps;
    if (!c.caller.empty()) {
      // A caller that is missing gives npos, the largest size_t, so it fails the "< outgoing" half
      // of the check. A caller listed under Outgoing fails as well.
      const size_t incoming = deps->find("### Incoming");
      const size_t outgoing = deps->find("### Outgoing");
      const size_t caller = deps->find(fmt::format("- `{}`", c.caller));
      EXPECT_TRUE(caller > incoming && caller < outgoing) << *deps;
    }
    if (!c.skeleton.empty()) {
      // The skeleton is asked for at standard detail for the symbol's own file. Bodies fold to "{
      // ... (1 lines) }", and app.use's doc comment comes before its line.
      const ToolOutcome skeleton =
          tool_get_skeleton(ctx, {{"files", {symbol->file_path}}, {"detail", "standard"}});
      ASSERT_TRUE(skeleton) << skeleton.error();
      EXPECT_NE(skeleton->find(c.skeleton), std::string::npos) << *skeleton;
    }
  }
  // An arrow's parameter or body names nothing.
  for (const std::string_view fqn : {"application::x", "store::v"}) {
    EXPECT_EQ(ctx.symbols().find(fqn), nullptr) << fqn;
  }
}

}  // namespace
}  // namespace tw::mcp
