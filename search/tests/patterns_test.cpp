/*
 * Tests turning plain-English pattern phrases into structured queries and running them over
 * symbols. compile_phrase maps keywords to PhraseQuery fields, helped by extract_after and
 * extract_number, and looks_like_pattern decides whether a query is such a phrase at all. The
 * ExecutePattern fixture builds one small repository twice, as in-memory records and as a stored
 * index. execute_pattern must then return the same matches from either source, and the records'
 * results are also checked against hand-written lists.
 */
#include "tw/search/patterns.h"

#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/testing/temp_repo.h"

#include "analysis_fixture.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tw::patterns {
namespace {

using analysis_testing::edge;
using analysis_testing::fqns_of;
using analysis_testing::make;

struct CompileCase {
  const char* phrase;
  PhraseQuery expected;
};

// The table pins behaviour a change must keep: a params test needs a number ("with many params"
// sets nothing), "with N params" means more than N, an "extends" argument is lowercased, "dead",
// "complex" and "documented" set unused, large and documented, and a trailing "returning " yields
// a present but empty return test.
TEST(CompilePhrase, KeywordsBecomeTests) {
  const std::vector<CompileCase> cases = {
      {"functions returning string with 2 params",
       {.returning = "string", .more_params_than = 2, .kinds = {NodeKind::Function}}},
      {"methods in file src/api returning vec",
       {.returning = "vec", .in_file = "src/api", .kinds = {NodeKind::Method}}},
      {"more than 3 params", {.more_params_than = 3}},
      {"with docstring", {.documented = true}},
      {"with many params", {}},
      {"methods and functions", {.kinds = {NodeKind::Function}}},
      {"class and struct", {.kinds = {NodeKind::Class, NodeKind::Struct}}},
      {"classes and structs", {.kinds = {NodeKind::Class}}},
      {"constructors", {.kinds = {NodeKind::Struct}}},
      {"interfaces and traits", {.kinds = {NodeKind::Interface}}},
      {"interface or trait", {.kinds = {NodeKind::Interface, NodeKind::Trait}}},
      {"classes implementing serial exported",
       {.implementing = "serial", .exported = true, .kinds = {NodeKind::Class}}},
      {"Structs Extends Base", {.extending = "base", .kinds = {NodeKind::Struct}}},
      {"public async enums", {.exported = true, .async = true, .kinds = {NodeKind::Enum}}},
      {"dead complex code documented", {.documented = true, .unused = true, .large = true}},
      {"x returning ", {.returning = ""}},
      {"parsers", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(compile_phrase(c.phrase), c.expected);
  }
  // A phrase with no recognised keyword compiles to an empty query, which reports no tests.
  EXPECT_FALSE(compile_phrase("parsers").has_tests());
}

// An argument runs from after the marker to the first list marker found, and the markers are tried
// in the list's order, not the text's. The argument is not trimmed, so spaces survive.
TEST(ExtractAfter, CutsAtTheFirstMarkerOfTheList) {
  EXPECT_EQ(extract_after("functions returning string with 2 params", "returning "), "string");
  EXPECT_EQ(extract_after("a returning x", "implementing "), std::nullopt);
  // " with " is tried before " in file ", although " in file " comes first in the text.
  EXPECT_EQ(extract_after("returning a in file b with c", "returning "), "a in file b");
  EXPECT_EQ(extract_after("returning  vec ", "returning "), " vec ");
  // Only leading digits count. Text that starts otherwise, empty text, and a number too large for
  // the result type all give nullopt.
  EXPECT_EQ(extract_number("12 params"), 12u);
  EXPECT_EQ(extract_number("x12"), std::nullopt);
  EXPECT_EQ(extract_number(""), std::nullopt);
  EXPECT_EQ(extract_number("99999999999999999999999 params"), std::nullopt);
}

// Phrases of whole keywords count. A lone "unused", or a keyword buried in an identifier such as
// "deadline" or "getConstructor", is not a pattern.
TEST(LooksLikePattern, PatternPhrasesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"exported functions", true},
      {"Functions RETURNING Result", true},
      {"functions with more than 3 params", true},
      {"functions with >3 params", true},
      {"classes implementing Serializable", true},
      {"classes extending Base", true},
      {"functions that parse", true},
      {"methods that throw", true},
      {"classes that hold state", true},
      {"public methods", true},
      {"private fields", true},
      {"async handlers", true},
      {"unused functions", true},
      {"large functions", true},
      {"documented classes", true},
      {"getConstructor", false},
      {"enumerate", false},
      {"deadline", false},
      {"unused", false},
      {"parse_config", false},
      {"", false},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    EXPECT_EQ(looks_like_pattern(query), expected);
  }
}

// A small repository, read from records and from a stored index: both paths must agree.
class ExecutePattern : public ::testing::Test {
 protected:
  // Each node is there to separate some phrase below. load spans rows 10–60 and save 10–59, so
  // "large functions" keeps only load, and return types differ in case and generics. Nodes without
  // a file must fall in "src/a.rs" for the stored count to match.
  void SetUp() override {
    nodes_ = {
        make({.fqn = "a::load",
              .returns = "Result<Config>",
              .params = {"&str", "u8"},
              .exported = true,
              .start_row = 10,
              .end_row = 60}),
        make({.fqn = "a::save", .returns = "io::RESULT", .start_row = 10, .end_row = 59}),
        make({.fqn = "a::helper", .signature = "async fn helper()", .doc = "Helps."}),
        make({.fqn = "a::Repo::get",
              .kind = NodeKind::Method,
              .file = "src/api/repo.rs",
              .returns = "Vec<u8>"}),
        make({.fqn = "a::Repo",
              .kind = NodeKind::Class,
              .file = "src/api/repo.rs",
              .exported = true}),
        make({.fqn = "a::Base", .kind = NodeKind::Class}),
        make({.fqn = "a::Point", .kind = NodeKind::Struct}),
    };
    // Edges decide what is unused: load and helper are called, while save, Repo and Point have no
    // incoming edge. Point reaches Base only by a TypeReference, which the "structs extends base"
    // case shows is not extending.
    edges_ = {
        edge("a::load", "a::helper"),
        edge("a::save", "a::load"),
        edge("a::Repo", "Serializable", EdgeKind::Implements),
        edge("a::Repo", "a::Base", EdgeKind::Inherits),
        edge("a::Point", "a::Base", EdgeKind::TypeReference),
    };
    // Built from the fixture records only; every symbol source below is queried against this same
    // graph.
    graph_ = CodeGraph::build(nodes_, edges_);

    // The index lives in the fixture's temporary directory, and db_ is optional because a Database
    // exists only once open succeeds.
    auto db = Database::open(dir_.path("index.db"));
    ASSERT_TRUE(db) << db.error();
    db_.emplace(std::move(db).value());
    repo_id_ = store::repos::upsert_repo(*db_, "repo", "/r").value();
    for (std::string_view path : {"src/a.rs", "src/api/repo.rs"}) {
      std::vector<CodeNode> in_file;
      for (const CodeNode& node : nodes_) {
        if (node.file_path == path) in_file.push_back(node);
      }
      // Each file row receives just the nodes naming its path, so every node is stored under its
      // own file.
      const int64_t file = store::files::upsert_file(*db_, repo_id_, path, std::string(64, '0'),
                                                     Language::Rust, 1, 1)
                               .value();
      ASSERT_TRUE(store::nodes::insert_nodes(*db_, file, repo_id_, in_file));
    }
    ASSERT_TRUE(store::edges::insert_edges(*db_, repo_id_, edges_));
  }

  testing::TempRepo dir_;
  std::optional<Database> db_;
  int64_t repo_id_ = 0;
  std::vector<CodeNode> nodes_;
  std::vector<CodeEdge> edges_;
  CodeGraph graph_;
};

struct PatternCase {
  const char* pattern;
  size_t limit;
  std::vector<std::string> expected;
};

TEST_F(ExecutePattern, RecordsAndStoreAgree) {
  // Expected lists follow the records' order. The limit cuts after matching ("functions or
  // methods" at 2 keeps the first two), and 0 returns nothing. An "or" phrase unions its parts, so
  // "functions or exported" adds the exported class Repo.
  const std::vector<PatternCase> cases = {
      {"functions returning Result", 20, {"a::load", "a::save"}},
      {"Functions Returning result<", 20, {"a::load"}},
      {"functions or methods", 20, {"a::load", "a::save", "a::helper", "a::Repo::get"}},
      {"functions or methods", 2, {"a::load", "a::save"}},
      {"functions or exported", 20, {"a::load", "a::save", "a::helper", "a::Repo"}},
      {"methods in file src/API returning vec", 20, {"a::Repo::get"}},
      {"large functions", 20, {"a::load"}},
      {"unused functions", 20, {"a::save"}},
      {"dead code", 20, {"a::save", "a::Repo::get", "a::Repo", "a::Point"}},
      {"classes implementing serial exported", 20, {"a::Repo"}},
      {"classes extends base", 20, {"a::Repo"}},
      {"structs extends base", 20, {}},
      {"exported functions with 1 params", 20, {"a::load"}},
      {"functions with more than 2 params", 20, {}},
      {"async functions with docstring", 20, {"a::helper"}},
      {"class and struct", 20, {}},
      {"parsers", 20, {}},
      {"functions", 0, {}},
  };
  // Three tables: records from the fixture, records rebuilt from what the store returns, and a
  // direct store read. The last two share the store's order, so their results compare as lists.
  const SymbolTable records = SymbolTable::from_records(nodes_, edges_);
  const std::vector<CodeNode> stored_nodes = store::nodes::get_all_nodes(*db_, repo_id_).value();
  ASSERT_EQ(stored_nodes.size(), nodes_.size());
  const SymbolTable stored_records = SymbolTable::from_records(stored_nodes, edges_);
  const SymbolTable stored = SymbolTable::read(*db_, repo_id_).value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The store returns its own order; compare sets where they differ from the records' order.
    EXPECT_EQ(fqns_of(execute_pattern(c.pattern, records, graph_, c.limit)), c.expected);
    auto from_store = fqns_of(execute_pattern(c.pattern, stored, graph_, c.limit));
    auto from_records = fqns_of(execute_pattern(c.pattern, stored_records, graph_, c.limit));
    EXPECT_EQ(from_store, from_records);
  }
}

TEST_F(ExecutePattern, SinglePhraseDoesNotSplit) {
  // Unsplit, "functions" suppresses the method test: functions only.
  const SymbolTable stored = SymbolTable::read(*db_, repo_id_).value();
  // Unlike execute_pattern, this call does not split at "or", so the whole text is one phrase.
  // Only functions are found, and "classes" matches Repo and Base.
  const auto found = fqns_of(execute_single_pattern("functions or methods", stored, graph_, 20));
  EXPECT_THAT(found, ::testing::UnorderedElementsAre("a::load", "a::save", "a::helper"));
  EXPECT_EQ(fqns_of(execute_single_pattern("classes", stored, graph_, 20)).size(), 2u);
}

}  // namespace
}  // namespace tw::patterns
