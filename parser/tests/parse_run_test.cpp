/*
 * Runs `Parser` end to end on small batches of source files and checks the nodes and edges it
 * returns for each file. The tests cover output order, calls that resolve into other files of the
 * batch, and method calls resolved through the declared type of their receiver. They also cover
 * imports that serve only later files, releasing file contents, and runs seeded with or looking up
 * names stored from earlier runs. Further tests check that parallel runs equal one-thread runs,
 * that very deep input does not overflow the stack, that binding edges come after a file's own
 * edges, and that hostile bytes in every language leave no invalid UTF-8 in names.
 */
#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/parser/edge_extractor.h"
#include "tw/parser/node_extractor.h"
#include "tw/parser/parser.h"

#include "parse_helpers.h"
#include "parser/durations.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

namespace tw {
namespace {

using testing::edge_lines;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::node_lines;

// The stem is computed before the braced initialiser because its members are initialised left to
// right: `fqn_stem(path)` written inline would read `path` after it had already been moved into
// the first member.
SourceFile file(std::string path, std::string content) {
  std::string stem = fqn_stem(path);
  return {std::move(path), std::move(content), std::move(stem)};
}

// On failure this records a test failure and returns an empty vector, so each caller's following
// size check stops the test instead of indexing into nothing.
std::vector<ParsedFile> run(Parser& parser, const std::vector<SourceFile>& files) {
  auto result = parser.parse_files(files);
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  return result ? std::move(*result) : std::vector<ParsedFile>{};
}

TEST(ParseRun, EmptyBatch) {
  Parser parser;
  // A batch of zero files succeeds with zero results rather than failing.
  EXPECT_TRUE(run(parser, {}).empty());
}

// Files with no language (README.md, Makefile) keep their slot with no nodes or edges, so result i
// always belongs to input i.
TEST(ParseRun, OutputKeepsInputPositions) {
  Parser parser;
  auto out = run(parser, {file("README.md", "# x"), file("a.ts", "function f() {}"),
                          file("Makefile", "all:"), file("b.py", "def g():\n    pass\n")});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0].nodes.empty() && out[0].edges.empty());
  EXPECT_THAT(node_lines(out[1].nodes), ElementsAre("function a::f"));
  EXPECT_TRUE(out[2].nodes.empty() && out[2].edges.empty());
  EXPECT_EQ(out[3].nodes.size(), 1u);
}

// a.ts calls names that only b.ts, later in the batch, defines; they still resolve, both as a bare
// function and as a static method.
TEST(ParseRun, CallsResolveIntoFilesLaterInTheBatch) {
  Parser parser;
  auto out =
      run(parser, {file("a.ts", "f();\nB.create();"),
                   file("b.ts", "export function f() {}\nexport class B { static create() {} }")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_THAT(edge_lines(out[0].edges), ElementsAre("calls a::__top_level__ -> b::f",
                                                    "calls a::__top_level__ -> b::B::create"));
}

// A call on a variable, parameter or field whose declared type is known names that type as its
// owner, so it reaches the method in the type's own file; a receiver of unknown type names none.
TEST(ParseRun, CallsOnAReceiverOfADeclaredTypeReachTheTypesFile) {
  // One caller file, one callee file, the callee's method node expected in the callee's output,
  // and the caller's call edges in order.
  struct Case {
    SourceFile caller;
    SourceFile callee;
    std::string method;              // the callee's method, as a node line
    std::vector<std::string> calls;  // the caller's call edges
  };
  // Receivers typed by a declaration (`new`, a parameter, an explicitly typed local, a field,
  // `this.` a field, a chain of Go or Rust fields) resolve into the callee's file. Receivers made
  // by an unknown call (`Make()`, `load()`, a `foreach` or `for` variable) stay as the bare text
  // `store.Find`, and such locals shadow a field of the same name. A local of another method (`a`
  // in `other`) is not seen. Java's `Object c` names `Object::find` although no file defines it.
  const Case cases[] = {
      {file("Program.cs",
            "using Shop.Data;\n"
            "namespace Shop {\n"
            "class Program {\n"
            "  static void Main() { var store = new CustomerStore(\"db\"); store.Find(1); }\n"
            "}\n"
            "}\n"),
       file("CustomerStore.cs",
            "namespace Shop.Data {\n"
            "public class CustomerStore {\n"
            "  public CustomerStore(string p) {}\n"
            "  public int Find(int id) { return id; }\n"
            "}\n"
            "}\n"),
       "method CustomerStore::CustomerStore::Find",
       {"calls Program::Program::Main -> CustomerStore::CustomerStore::Find"}},
      {file("Shop.cs",
            "class Shop {\n"
            "  void A(CustomerStore s) { s.Find(1); }\n"
            "  void B() { store.Find(2); }\n"
            "  void C() { CustomerStore mine = Make(); mine.Find(3); }\n"
            "  void D() { var store = Make(); store.Find(4); }\n"
            "  void E() { var s = Make(); s.Find(5); }\n"
            "  void F() { foreach (var store in Many()) store.Find(6); }\n"
            "  void G() { this.store.Find(7); }\n"
            "  private CustomerStore store;\n"
            "}\n"),
       file("CustomerStore.cs", "class CustomerStore { public int Find(int id) { return id; } }\n"),
       "method CustomerStore::CustomerStore::Find",
       {"calls Shop::Shop::A -> CustomerStore::CustomerStore::Find",
        "calls Shop::Shop::B -> CustomerStore::CustomerStore::Find", "calls Shop::Shop::C -> Make",
        "calls Shop::Shop::C -> CustomerStore::CustomerStore::Find", "calls Shop::Shop::D -> Make",
        "calls Shop::Shop::D -> store.Find", "calls Shop::Shop::E -> Make",
        "calls Shop::Shop::E -> s.Find", "calls Shop::Shop::F -> Many",
        "calls Shop::Shop::F -> store.Find",
        "calls Shop::Shop::G -> CustomerStore::CustomerStore::Find"}},
      {file("Main.java",
            "class Main {\n"
            "  void run(CustomerStore p) {\n"
            "    var a = new CustomerStore(); CustomerStore b = load(); Object c = a;\n"
            "    a.find(1); b.find(2); p.find(3); c.find(4);\n"
            "  }\n"
            "  void other() { a.find(5); kept.find(6); }\n"
            "  void loop() { for (var kept : all()) kept.find(7); }\n"
            "  void field() { this.kept.find(8); }\n"
            "  private CustomerStore kept;\n"
            "}\n"),
       file("CustomerStore.java", "class CustomerStore { int find(int id) { return id; } }\n"),
       "method CustomerStore::CustomerStore::find",
       {"calls Main::Main::run -> load",
        "calls Main::Main::run -> CustomerStore::CustomerStore::find",
        "calls Main::Main::run -> CustomerStore::CustomerStore::find",
        "calls Main::Main::run -> CustomerStore::CustomerStore::find",
        "calls Main::Main::run -> Object::find", "calls Main::Main::other -> a.find",
        "calls Main::Main::other -> CustomerStore::CustomerStore::find",
        "calls Main::Main::loop -> all", "calls Main::Main::loop -> kept.find",
        "calls Main::Main::field -> CustomerStore::CustomerStore::find"}},
      // A field's declared type names the callee, wherever the field is declared in the file.
      {file("vec.rs",
            "use crate::raw_vec::RawVec;\n"
            "pub struct Vec<T> { buf: RawVec<T>, len: usize }\n"
            "impl<T> Vec<T> {\n"
            "  pub fn push(&mut self) { self.buf.reserve_for_push(self.len); }\n"
            "}\n"),
       file("raw_vec.rs",
            "pub struct RawVec<T> { ptr: T }\n"
            "impl<T> RawVec<T> { pub fn reserve_for_push(&mut self, n: usize) {} }\n"),
       "method raw_vec::RawVec::reserve_for_push",
       {"calls vec::Vec::push -> raw_vec::RawVec::reserve_for_push"}},
      {file("p/scanner.go",
            "package p\n"
            "func (s *Scanner) Scan() { s.src.Next(); s.in.r.Next() }\n"
            "type (\n"
            "  Scanner struct { src *Source; in Input }\n"
            "  Input struct { r Source }\n"
            ")\n"),
       file("p/source.go", "package p\ntype Source struct{}\nfunc (x *Source) Next() {}\n"),
       "method source::Source::Next",
       {"calls scanner::Scanner::Scan -> source::Source::Next",
        "calls scanner::Scanner::Scan -> source::Source::Next"}},
      {file("shop.cpp",
            "#include \"store.hpp\"\n"
            "class Shop {\n"
            "  void a() { store_->find(1); this->store_->find(2); this->stock_.find(3); }\n"
            "  CustomerStore* store_;\n"
            "  CustomerStore stock_;\n"
            "};\n"),
       file("store.hpp", "class CustomerStore { public: int find(int id) { return id; } };\n"),
       "method store::CustomerStore::find",
       {"calls shop::Shop::a -> store::CustomerStore::find",
        "calls shop::Shop::a -> store::CustomerStore::find",
        "calls shop::Shop::a -> store::CustomerStore::find"}},
      // A variable made by a Go package's function has the function's result type, in that
      // package.
      {file("strings/reader_test.go",
            "package strings_test\n"
            "import \"strings\"\n"
            "func TestReadRune() { r := strings.NewReader(\"x\"); r.ReadRune() }\n"),
       file("strings/reader.go",
            "package strings\n"
            "type Reader struct{}\n"
            "func NewReader(s string) *Reader { return &Reader{} }\n"
            "func (r *Reader) ReadRune() {}\n"),
       "method reader::Reader::ReadRune",
       {"calls reader_test::TestReadRune -> strings::strings::NewReader",
        "calls reader_test::TestReadRune -> reader::Reader::ReadRune"}},
      // A Go receiver's type of another package is never the caller's own type of that name.
      {file("a/a.go",
            "package a\n"
            "import \"example.com/m/b\"\n"
            "type Config struct{}\n"
            "func (c *Config) Load() {}\n"
            "func Run(cfg *b.Config, own *Config) { cfg.Load(); own.Load() }\n"),
       file("b/b.go", "package b\ntype Config struct{}\nfunc (c *Config) Load() {}\n"),
       "method b::Config::Load",
       {"calls a::Run -> b::Config::Load", "calls a::Run -> a::Config::Load"}},
      {file("main.ts",
            "import { CustomerStore } from './customerStore';\n"
            "const store = new CustomerStore();\n"
            "store.find(1);\n"
            "function f(s: CustomerStore) { s.find(2); }\n"
            "function g() { const store = load(); store.find(3); }\n"),
       file("customerStore.ts", "export class CustomerStore { find(id: number) { return id; } }\n"),
       "method customerStore::CustomerStore::find",
       {"calls main::__top_level__ -> customerStore::CustomerStore::find",
        "calls main::f -> customerStore::CustomerStore::find", "calls main::g -> load",
        "calls main::g -> store.find"}},
  };
  // Each case runs on a fresh parser, so no imports or names carry over from one case to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller.path);
    Parser parser;
    auto out = run(parser, {c.caller, c.callee});
    ASSERT_EQ(out.size(), 2u);
    // Checks that the callee really yields the method, so an unresolved edge fails for the right
    // reason.
    EXPECT_THAT(node_lines(out[1].nodes), ::testing::Contains(c.method));
    std::vector<std::string> calls;
    // Only call edges are compared; import edges of the caller are left out.
    for (const std::string& line : edge_lines(out[0].edges)) {
      if (line.starts_with("calls ")) calls.push_back(line);
    }
    // ElementsAreArray also checks order and duplicates: three calls through the same type yield
    // three identical lines.
    EXPECT_THAT(calls, ElementsAreArray(c.calls));
  }
}

// A Go package may define a function named like a builtin in any of its files: its bare calls
// reach it there, while another package's calls of the name stay the builtin's.
TEST(ParseRun, BuiltinNamesThatTheCallersPackageDefinesAreCalled) {
  // Go's builtin `copy` is defined in tools/copy.go; a bare call in tools/use.go, same package,
  // reaches `copy::copy`.
  Parser parser;
  auto out = run(parser, {file("tools/copy.go", "package tools\nfunc copy(d, s []byte) {}\n"),
                          file("tools/use.go", "package tools\nfunc f() { copy(a, b) }\n"),
                          file("other/use2.go", "package other\nfunc g() { copy(a, b) }\n")});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_THAT(edge_lines(out[1].edges), ElementsAre("calls use::f -> copy::copy"));
  // In package other the call stays the builtin's and produces no edge at all.
  EXPECT_THAT(edge_lines(out[2].edges), ElementsAre());
}

// A call's result has the type the called function declares, in the function's own package: the
// function the caller's package sees, not the first of its name.
TEST(ParseRun, ACallsResultTypeLiesInTheCalledFunctionsPackage) {
  // The same Reader code goes into two packages, so `NewReader` is defined twice and strings' copy
  // comes first in the batch.
  const std::string reader =
      "type Reader struct{}\nfunc NewReader(s string) *Reader { return nil }\n"
      "func (r *Reader) ReadRune() {}\n";
  Parser parser;
  auto out = run(parser, {file("strings/reader.go", "package strings\n" + reader),
                          file("bufio/bufio.go", "package bufio\n" + reader),
                          file("bufio/bufio_test.go",
                               "package bufio_test\nimport . \"bufio\"\n"
                               "func TestRune() { r := NewReader(\"x\"); r.ReadRune() }\n")});
  // bufio_test dot-imports bufio, so `NewReader` resolves to bufio's function, and its result type
  // `*Reader` is looked up in bufio too; `ReadRune` lands on bufio's Reader, not on strings'.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_THAT(edge_lines(out[2].edges),
              ElementsAre("imports bufio_test::import -> bufio",
                          "calls bufio_test::TestRune -> bufio::NewReader",
                          "calls bufio_test::TestRune -> bufio::Reader::ReadRune"));
}

// The import sits in b.ts; `lib/strings` resolves to the stem `strings`.
TEST(ParseRun, ImportsServeOnlyFilesAfterTheImportingOne) {
  Parser parser;
  auto out = run(
      parser, {file("a.ts", "helper();"), file("b.ts", "import { helper } from './lib/strings';"),
               file("c.ts", "helper();")});
  ASSERT_EQ(out.size(), 3u);
  // a.ts comes before the import, so its call stays the bare name.
  EXPECT_THAT(edge_lines(out[0].edges), ElementsAre("calls a::__top_level__ -> helper"));
  EXPECT_THAT(edge_lines(out[2].edges), ElementsAre("calls c::__top_level__ -> strings::helper"));
  // A later run on the same parser sees the earlier run's imports from its first file on.
  auto again = run(parser, {file("d.ts", "helper();")});
  EXPECT_THAT(edge_lines(again[0].edges), ElementsAre("calls d::__top_level__ -> strings::helper"));
}

// Runs the same inputs through `parse_files` and through `parse_and_release` on separate parsers,
// and compares the results file by file.
TEST(ParseRun, ReleasingContentsGivesTheSameResult) {
  const std::vector<SourceFile> inputs = {
      file("a.ts", "f();\nB.create();"), file("README.md", "# x"),
      file("b.ts", "import { helper } from './lib/strings';\nexport function f() { helper(); }"),
      file("c.py", "class B:\n    def create(self):\n        pass\n")};
  Parser kept;
  auto expected = run(kept, inputs);
  std::vector<SourceFile> owned = inputs;
  Parser released;
  auto result = released.parse_and_release(owned);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*result)[i].nodes, expected[i].nodes) << inputs[i].path;
    EXPECT_EQ((*result)[i].edges, expected[i].edges) << inputs[i].path;
    // Each content is emptied, while the path and the stem stay as they were.
    EXPECT_TRUE(owned[i].content.empty()) << inputs[i].path;
    EXPECT_EQ(owned[i].path, inputs[i].path);
    EXPECT_EQ(owned[i].stem, inputs[i].stem);
  }
  // Ensures the comparison covered resolved edges and was not trivially equal on empty outputs.
  EXPECT_FALSE(expected[0].edges.empty());
}

// Both b.ts and c.ts define `shared`; the full run resolves a.ts's call to b::shared, the first in
// file order.
TEST(ParseRun, SeededRunResolvesLikeAFullRun) {
  const SourceFile a = file("a.ts", "parse(); shared();");
  const SourceFile b = file("b.ts", "export function parse() {}\nexport function shared() {}");
  const SourceFile c = file("c.ts", "export function shared() {}");
  Parser full;
  auto whole = run(full, {a, b, c});
  // The incremental run parses a.ts only and starts from the stored names of b.ts and c.ts.
  std::vector<SymbolSeed> seed;
  for (size_t i = 1; i < whole.size(); ++i) {
    for (const CodeNode& n : whole[i].nodes) {
      // Seeds carry each stored node's name, fqn and file path; the third field, named
      // `before_file` in the lookup test, is 0 here.
      seed.push_back({n.name, n.fqn.text, 0, std::nullopt, n.file_path, false});
    }
  }
  Parser incremental = Parser().with_symbol_seed(seed);
  auto changed = run(incremental, {a});
  ASSERT_EQ(changed.size(), 1u);
  // The seeded run keeps b.ts before c.ts, so `shared` resolves to b as in the full run.
  EXPECT_EQ(changed[0].edges, whole[0].edges);
  EXPECT_THAT(edge_lines(changed[0].edges), ElementsAre("calls a::__top_level__ -> b::parse",
                                                        "calls a::__top_level__ -> b::shared"));
}

// A lookup's names take their place among the run's own: a known definition that comes after a
// parsed one (in the order of a run over every file) stays after it, so the call of a name that
// both define resolves to the parsed one, as a full run resolves it.
TEST(ParseRun, LookedUpNamesKeepTheirPlaceAmongTheRunsOwn) {
  const SourceFile a = file("a.ts", "shared(); Owner.shared();");
  const SourceFile b =
      file("b.ts", "export function shared() {}\nexport class Owner { static shared() {} }");
  const SourceFile c =
      file("c.ts", "export function shared() {}\nexport class Owner { static shared() {} }");
  Parser full;
  const auto whole = run(full, {a, b, c});
  ASSERT_EQ(whole.size(), 3u);
  // The incremental run parses a.ts and b.ts; c.ts is known, placed after both.
  std::vector<std::string> asked;
  // The lookup is asked for the names the run needs and answers with c.ts's nodes only, each
  // placed before file index 2, after both parsed files.
  Parser incremental = Parser().with_symbol_lookup(
      [&](const std::vector<std::string>& names) -> Result<std::vector<SymbolSeed>> {
        asked = names;
        std::vector<SymbolSeed> seed;
        for (const CodeNode& n : whole[2].nodes) {
          // `binary_search` requires the names to arrive sorted; the check on `asked` below shows
          // they do, as "Owner" then "shared".
          if (std::binary_search(names.begin(), names.end(), n.name)) {
            // The member flag comes from the same `is_member_symbol` rule the run uses, so static
            // `Owner.shared` is matched as a member like a parsed one.
            seed.push_back({n.name, n.fqn.text, /*before_file=*/2, n.return_type, n.file_path,
                            is_member_symbol(n.kind, n.fqn.text, Language::TypeScript)});
          }
        }
        return seed;
      });
  const auto changed = run(incremental, {a, b});
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_THAT(asked, ElementsAre("Owner", "shared"));
  // The parsed b.ts wins over the looked-up c.ts for both the bare and the member call, matching
  // the full run.
  EXPECT_EQ(changed[0].edges, whole[0].edges);
  EXPECT_THAT(edge_lines(changed[0].edges),
              ElementsAre("calls a::__top_level__ -> b::shared",
                          "calls a::__top_level__ -> b::Owner::shared"));
}

// One file per supported language plus a text file of no language, followed by generated
// TypeScript files.
std::vector<SourceFile> mixed_batch() {
  std::vector<SourceFile> files = {
      file("app.tsx",
           "import { api } from './api';\nexport function App() { return <div onClick={() => "
           "api.get()} />; }"),
      file("api.ts",
           "export const api = { get() { return fetch(); } };\nexport class Client extends Base "
           "implements I { call() { helper(); } }"),
      file("util.js", "export function helper() { return go(1) && go(2) ? 1 : 0; }"),
      file("m.py",
           "import os\nfrom .x import y\nclass A(B):\n    def run(self):\n        helper()\n"),
      file("lib.rs", "use std::io;\nstruct S;\nimpl S { fn f(&self) { g(); } }\nfn g() {}"),
      file("main.go",
           "package main\nimport \"fmt\"\ntype T struct{}\nfunc (t *T) M() { helper() }\nfunc "
           "main() { fmt.Println(1) }"),
      file("A.java",
           "import java.util.List;\npublic class A extends B { public void m() { helper(); } }"),
      file("x.c", "#include \"x.h\"\nstatic int f(void) { return g(); }"),
      file("y.cpp", "#include <vector>\nclass K : public B { void m() { run(); } };"),
      file("Z.cs", "using System;\npublic class Z : B { public void M() { Helper(); } }"),
      file("notes.txt", "not code"),
  };
  // Enough files for the pool to spread them over its workers.
  for (int i = 0; i < 40; ++i) {
    // File gen i calls f(i+1), which gen i+1 defines, so the last call, f40, names a file that
    // does not exist.
    files.push_back(
        file("gen" + std::to_string(i) + ".ts", "export function f" + std::to_string(i) + "() { f" +
                                                    std::to_string(i + 1) + "(); helper(); }"));
  }
  return files;
}

TEST(ParseRun, ParallelRunEqualsOneThreadRun) {
  const auto files = mixed_batch();
  std::vector<ParsedFile> single;
  // A one-thread arena gives the reference results that the parallel runs must equal.
  tbb::task_arena one(1);
  one.execute([&] {
    Parser parser;
    single = run(parser, files);
  });
  // Results must match per file for both 2 and 8 threads, so scheduling must not change
  // resolution.
  for (int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    tbb::task_arena many(threads);
    std::vector<ParsedFile> parallel;
    many.execute([&] {
      Parser parser;
      parallel = run(parser, files);
    });
    ASSERT_EQ(parallel.size(), single.size());
    for (size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].path);
      EXPECT_EQ(parallel[i].nodes, single[i].nodes);
      EXPECT_EQ(parallel[i].edges, single[i].edges);
    }
  }
  // The two-pass run equals extracting file after file with one shared table: all names first,
  // then each file's edges, its imports registered after it.
  std::vector<testing::OwnedTree> trees;
  // Every file's nodes go into one table before any edge is extracted, so calls can reach files
  // later in the batch.
  ParseSymbolTable table;
  for (const SourceFile& f : files) {
    trees.push_back(testing::parse_tree_or_empty(f.path, f.content));
    // Files with no language get a null tree and are skipped here and below, while `trees` stays
    // aligned with `files` by index.
    if (!trees.back().tree) continue;
    const Language language = *language_from_path(std::string_view(f.path));
    for (const CodeNode& n : node_extractor::extract_nodes(trees.back().tree.get(), f.content,
                                                           f.path, f.stem, language)) {
      table.register_symbol(n.name, n.fqn.text, n.return_type.value_or(""),
                            {f.path, is_member_symbol(n.kind, n.fqn.text, language)});
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].path);
    if (!trees[i].tree) continue;
    const Language language = *language_from_path(std::string_view(files[i].path));
    EXPECT_EQ(edge_extractor::extract_edges(trees[i].tree.get(), files[i].content, files[i].path,
                                            files[i].stem, language, table),
              single[i].edges);
  }
  // Calls resolve through the file's own imports, also inside JSX.
  EXPECT_THAT(edge_lines(single[0].edges), ElementsAre("imports app::import::api -> api::api",
                                                       "calls app::App -> api::api::get"));
}

TEST(ParseRun, DeepInputDoesNotOverflowTheStack) {
  // About a megabyte of `+a` makes one very deeply nested binary expression, and the function
  // after it must still be found.
  std::string chain = "export const x = a";
  while (chain.size() < (1u << 20)) chain += "+a";
  chain += ";\nexport function after() { if (a && b) {} }";
  std::string nested = "export const y = ";
  // Fifty thousand nested array brackets in JavaScript.
  nested += std::string(50000, '[') + std::string(50000, ']') + ";\nfunction g() {}";
  std::string calls = "f(";
  // `f(` appears 20001 times in all, closed by 20001 parentheses, so one call edge per nesting
  // level is expected.
  for (int i = 0; i < 20000; ++i) calls += "f(";
  calls += std::string(20001, ')') + ";";
  Parser parser;
  auto out =
      run(parser, {file("chain.ts", chain), file("nested.js", nested), file("calls.ts", calls)});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_THAT(node_lines(out[0].nodes), ElementsAre("variable chain::x", "function chain::after"));
  // The test expects 3 for a function holding one `if` and one `&&`.
  EXPECT_EQ(out[0].nodes[1].complexity, 3u);
  EXPECT_THAT(node_lines(out[1].nodes), ElementsAre("variable nested::y", "function nested::g"));
  EXPECT_EQ(out[2].edges.size(), 20001u);
}

TEST(ParseRun, BindingEdgesFollowTheFilesOwnEdges) {
  // The binding's regex captures the path segment after /api/, and `$1` puts it into the target,
  // so `fetch('/api/users')` targets handlers::users.
  ProjectRules rules;
  CrossLayerBinding binding;
  binding.name = "api";
  binding.pattern = R"(fetch\('/api/(\w+)'\))";
  binding.target_fqn = "handlers::$1";
  rules.bindings.push_back(binding);
  Parser parser = Parser().with_bindings(rules.compile_bindings());
  auto out =
      run(parser, {file("a.ts", "run();\nfetch('/api/users');"), file("x.md", "fetch('/api/x')")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_THAT(edge_lines(out[0].edges),
              ElementsAre("calls a::__top_level__ -> run", "calls a::__top_level__ -> fetch",
                          "calls a::L2 -> handlers::users"));
  EXPECT_EQ(out[0].edges.back().span, std::nullopt);
  EXPECT_TRUE(out[1].edges.empty());  // no language, no parse, no bindings
}

TEST(ParseRun, SlowParseDurationsReadLikeDebugDurations) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  // Fractions show only the digits needed: 2013 ms becomes 2.013s, whole seconds drop the point,
  // and nanoseconds keep all nine digits.
  EXPECT_EQ(duration_debug(milliseconds(2013)), "2.013s");
  EXPECT_EQ(duration_debug(milliseconds(2000)), "2s");
  EXPECT_EQ(duration_debug(nanoseconds(3'000'000'001)), "3.000000001s");
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// Broken text in every language: invalid UTF-8 in names, strings and comments, truncated
// constructs and arbitrary bytes. The run must neither crash nor name a symbol with bad text.
TEST(ParseRun, HostileInputInEveryLanguage) {
  // Ten extensions times eight snippets give 80 files.
  const char* extensions[] = {"ts", "tsx", "js", "py", "rs", "go", "java", "c", "cpp", "cs"};
  std::string garbage;
  // A linear congruential generator from a fixed seed makes the garbage the same on every run;
  // each byte is the low eight bits of `seed >> 16`.
  uint32_t seed = 12345;
  for (int i = 0; i < 4096; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(seed >> 16));
  }
  const std::string snippets[] = {
      "function \xff\xfe() { call\xff(); }\nclass \xc3 extends \xff {}\nimport x from '\xff';\n",
      "def \xff():\n    pass\nclass \xfe(B):\n    def m(self): \xff()\nfrom \xff import \xfe\n",
      "#include \"\xff.h\"\nint \xff(void) { return g\xfe(); }\nclass \xff : public \xfe {};\n",
      "package p\nimport \"\xff\"\nfunc \xff() {}\ntype \xfe struct {}\n",
      "use \xff::\xfe;\nfn \xff() {}\nimpl \xfe { fn g() {} }\n",
      "using \xff;\nclass \xfe : \xff { void \xff() {} }\n",
      "class {\n  m( {\n",
      garbage,
  };
  std::vector<SourceFile> files;
  for (const char* ext : extensions) {
    for (const std::string& snippet : snippets) {
      files.push_back(file("f" + std::to_string(files.size()) + "." + ext, snippet));
    }
  }
  Parser parser;
  auto out = run(parser, files);
  ASSERT_EQ(out.size(), files.size());
  for (const ParsedFile& f : out) {
    // Every node name and every edge target must be valid UTF-8, however broken the input.
    for (const CodeNode& n : f.nodes) EXPECT_TRUE(text::is_valid_utf8(n.name)) << n.fqn;
    for (const CodeEdge& e : f.edges) EXPECT_TRUE(text::is_valid_utf8(e.target.text));
  }
}

}  // namespace
}  // namespace tw
