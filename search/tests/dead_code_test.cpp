// The dead-code listing: the names of unreferenced symbols looked for in the texts the caller's
// walk gives, or, without a walk, in the files that hold symbols, read behind the gate.
#include "tw/search/dead_code.h"

#include "tw/graph/symbol_table.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tw::search {
namespace {

CodeNode function(std::string_view fqn, std::string_view file, uint32_t first, uint32_t last) {
  CodeNode node;
  node.fqn = FQN(fqn);
  node.name = std::string(fqn.substr(fqn.rfind("::") + 2));
  node.file_path = std::string(file);
  node.kind = NodeKind::Function;
  node.language = Language::Go;
  node.span.start_row = first;
  node.span.end_row = last;
  return node;
}

std::vector<std::string> fqns(const std::vector<const Symbol*>& symbols) {
  std::vector<std::string> out;
  for (const Symbol* symbol : symbols) out.emplace_back(symbol->fqn);
  return out;
}

TEST(DeadCode, NamesAreLookedForInTheWalkedTextsOrBehindTheGate) {
  testing::TempRepo repo;
  repo.write("a.go", "func lonely() {\n}\nfunc shown() {}\n");
  repo.write("notes.txt", "shown is called from a template\n");
  repo.write("secret.go", "func key() { lonely() }\n");
  const SymbolTable symbols = SymbolTable::from_records(
      {function("a::lonely", "a.go", 0, 1), function("a::shown", "a.go", 2, 2),
       function("secret::key", "secret.go", 0, 0)});
  auto files = RepoFiles::open(repo.root(), 0, [](std::string_view rel) {
    return rel == "secret.go" ? std::optional<std::string>("secret file") : std::nullopt;
  });
  ASSERT_TRUE(files) << files.error();
  const CodeGraph graph = symbols.build();
  struct Case {
    const char* label;
    WalkTexts walk;
    std::vector<std::string> dead;
    std::vector<std::string> unsure;
  };
  const std::vector<Case> cases = {
      // Every walked file counts, one that holds no symbol too; the walk left secret.go out.
      {"walked",
       [] {
         return std::optional<std::vector<TextFile>>({{"a.go", ""}, {"notes.txt", ""}});
       },
       {"a::lonely", "secret::key"},
       {"a::shown"}},
      // The files that hold symbols, read behind the gate: secret.go is not read.
      {"no walk", {}, {"a::lonely", "a::shown", "secret::key"}, {}},
      {"failed walk",
       [] { return std::optional<std::vector<TextFile>>(); },
       {"a::lonely", "a::shown", "secret::key"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeadCodeRequest request{.symbols = symbols, .exclude_exported = true, .limit = 10};
    // The graph built here while the texts are scanned, and the one given: one listing.
    for (const CodeGraph* given : {static_cast<const CodeGraph*>(nullptr), &graph}) {
      request.graph = given;
      const DeadCode listing = list_dead_code(request, *files, c.walk);
      EXPECT_EQ(fqns(listing.dead), c.dead);
      EXPECT_EQ(fqns(listing.unsure), c.unsure);
    }
  }
}

// A type one of whose members no edge reaches, but whose name appears elsewhere, is unsure:
// `3.Twice()` names the extension method on a value of no known type, which no edge ties, and so
// uses its class. The counts cover every symbol, beyond the limit.
TEST(DeadCode, TypeOfAnUnsureMemberIsUnsureAndCountsPassTheLimit) {
  testing::TempRepo repo;
  repo.write("Ext.cs",
             "static class IntExtensions {\n  public static int Twice(this int v) => v * 2;\n}\n"
             "static class Idle {\n  static int Nothing() => 0;\n}\n");
  repo.write("Use.cs", "class Use {\n  int Run() => 3.Twice();\n}\n");
  const auto type = [](std::string_view fqn, uint32_t first, uint32_t last) {
    CodeNode node = function(fqn, "Ext.cs", first, last);
    node.kind = NodeKind::Class;
    return node;
  };
  // The extension method is public: not listed itself, its name still counts for its class.
  CodeNode twice = function("Ext::IntExtensions::Twice", "Ext.cs", 1, 1);
  twice.is_exported = true;
  const SymbolTable symbols =
      SymbolTable::from_records({type("Ext::IntExtensions", 0, 2), twice, type("Ext::Idle", 3, 5),
                                 function("Ext::Idle::Nothing", "Ext.cs", 4, 4)});
  auto files = RepoFiles::open(repo.root(), 0);
  ASSERT_TRUE(files) << files.error();
  const CodeGraph graph = symbols.build();
  const WalkTexts walk = [] {
    return std::optional<std::vector<TextFile>>({{"Ext.cs", ""}, {"Use.cs", ""}});
  };
  for (const CodeGraph* given : {static_cast<const CodeGraph*>(nullptr), &graph}) {
    SCOPED_TRACE(given ? "graph given" : "graph built");
    const DeadCodeRequest request{
        .symbols = symbols, .graph = given, .exclude_exported = true, .limit = 1};
    const DeadCode listing = list_dead_code(request, *files, walk);
    EXPECT_EQ(fqns(listing.dead), std::vector<std::string>{"Ext::Idle"});
    EXPECT_EQ(fqns(listing.unsure), std::vector<std::string>{"Ext::IntExtensions"});
    EXPECT_EQ(listing.dead_total, 2u);
    EXPECT_EQ(listing.dead_total_lines, 4u);
    EXPECT_EQ(listing.unsure_total, 1u);
  }
}

}  // namespace
}  // namespace tw::search
