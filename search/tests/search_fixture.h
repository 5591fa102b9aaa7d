// Test helpers of the search: a small Rust repository on disk, its symbols with real spans, the
// graph over them and an index database holding them.
#pragma once

#include "tw/graph/graph.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/repo_files.h"
#include "tw/store/db.h"
#include "tw/store/edges.h"
#include "tw/store/files.h"
#include "tw/store/nodes.h"
#include "tw/store/repos.h"
#include "tw/testing/temp_repo.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tw::search_testing {

// Text of src/engine.rs on disk; the bodies passed to span_node must occur in it verbatim, since
// spans are found by searching this text.
inline constexpr std::string_view kEngine =
    "pub fn parse_config(path: &str) -> Config {\n"
    "    load(path)\n"
    "}\n"
    "\n"
    "fn load(path: &str) -> Config {\n"
    "    helper();\n"
    "    Config::default()\n"
    "}\n";
// Text of src/util.rs on disk, holding the body of helper.
inline constexpr std::string_view kUtil =
    "pub fn helper() -> u32 {\n"
    "    7\n"
    "}\n";

/// A node whose span is the first occurrence of `body` in `source`.
inline CodeNode span_node(std::string_view fqn, std::string_view name, std::string_view file,
                          std::string_view source, std::string_view body, uint32_t complexity,
                          bool exported) {
  CodeNode node;
  node.fqn = FQN(fqn);
  node.name = std::string(name);
  node.file_path = std::string(file);
  node.kind = NodeKind::Function;
  node.language = Language::Rust;
  // body must occur in source; the span is byte offsets from its first occurrence.
  const size_t start = source.find(body);
  node.span.start_byte = static_cast<uint32_t>(start);
  node.span.end_byte = static_cast<uint32_t>(start + body.size());
  // The signature is the body up to " {", e.g. "pub fn helper() -> u32".
  node.signature = std::string(body.substr(0, body.find(" {")));
  // Every fixture node carries the same 64-character body hash.
  node.body_hash = std::string(64, 'a');
  // Newlines plus one: the parse_config body has two newlines, so it counts 3 lines.
  node.line_count = static_cast<uint32_t>(std::count(body.begin(), body.end(), '\n') + 1);
  node.complexity = complexity;
  node.is_exported = exported;
  return node;
}

// parse_config and load live in src/engine.rs, helper in src/util.rs; complexities are 2, 1 and 0,
// and only load is not exported.
inline std::vector<CodeNode> fixture_nodes() {
  return {
      span_node("engine::parse_config", "parse_config", "src/engine.rs", kEngine,
                "pub fn parse_config(path: &str) -> Config {\n    load(path)\n}", 2, true),
      span_node("engine::load", "load", "src/engine.rs", kEngine,
                "fn load(path: &str) -> Config {\n    helper();\n    Config::default()\n}", 1,
                false),
      span_node("util::helper", "helper", "src/util.rs", kUtil,
                "pub fn helper() -> u32 {\n    7\n}", 0, true),
  };
}

// The call chain parse_config -> load -> helper; both calls sit in src/engine.rs.
inline std::vector<CodeEdge> fixture_edges() {
  CodeEdge a{FQN("engine::parse_config"), FQN("engine::load"), EdgeKind::Calls, "src/engine.rs",
             std::nullopt};
  CodeEdge b{FQN("engine::load"), FQN("util::helper"), EdgeKind::Calls, "src/engine.rs",
             std::nullopt};
  return {a, b};
}

/// The repository on disk with its symbol table, graph and file access.
class SearchFixture : public ::testing::Test {
 protected:
  // The table and the graph are each built from a fresh copy of fixture_nodes, so both hold the
  // same three symbols as the files on disk.
  SearchFixture()
      : repo_({{"src/engine.rs", kEngine}, {"src/util.rs", kUtil}}),
        table_(SymbolTable::from_records(fixture_nodes())),
        graph_(CodeGraph::build(fixture_nodes(), fixture_edges())) {}

  // The default size limit is 1 MiB; a failed open is reported through EXPECT_TRUE with its error
  // text.
  search::RepoFiles files(uint64_t max_file_size = 1048576) const {
    auto opened = search::RepoFiles::open(repo_.root(), max_file_size);
    EXPECT_TRUE(opened) << opened.error();
    return std::move(opened).value();
  }

  /// An index database in the repository's data folder holding the fixture's files.
  Database store(int64_t& repo_id) const {
    // The data folder must exist before the database file can be opened inside it.
    std::filesystem::create_directories(repo_.path(".tarn-wick"));
    auto db = Database::open(repo_.path(".tarn-wick/index.db"));
    EXPECT_TRUE(db) << db.error();
    // The id from upsert_repo is written to the caller's repo_id and used for every later insert.
    auto repo = store::repos::upsert_repo(*db, "repo", repo_.root().native());
    EXPECT_TRUE(repo);
    repo_id = *repo;
    const std::vector<CodeNode> nodes = fixture_nodes();
    // Nodes are grouped by file, since insert_nodes takes the id of one file row.
    for (std::string_view path : {"src/engine.rs", "src/util.rs"}) {
      std::vector<CodeNode> in_file;
      for (const CodeNode& node : nodes) {
        if (node.file_path == path) in_file.push_back(node);
      }
      auto file = store::files::upsert_file(*db, repo_id, path, std::string(64, '0'),
                                            Language::Rust, 10, 3);
      EXPECT_TRUE(file);
      EXPECT_TRUE(store::nodes::insert_nodes(*db, *file, repo_id, in_file));
    }
    // Edges are inserted only after the nodes of both files exist.
    EXPECT_TRUE(store::edges::insert_edges(*db, repo_id, fixture_edges()));
    return std::move(db).value();
  }

  // Members are built in declaration order, so the files exist on disk before table_ and graph_
  // are built.
  testing::TempRepo repo_;
  SymbolTable table_;
  CodeGraph graph_;
};

// A ScoredNode with the given FQN and score and its other three values zero.
inline ranking::ScoredNode ranked(std::string_view fqn, double score = 1.0) {
  return {FQN(fqn), score, 0.0, 0.0, 0.0};
}

}  // namespace tw::search_testing
