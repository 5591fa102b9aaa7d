// Test helpers: parse one snippet as a file of a given path and return its nodes and edges, or
// its syntax tree for the lower-level readers.
#pragma once

#include "tw/core/types.h"
#include "tw/parser/languages.h"
#include "tw/parser/parser.h"

#include "syntax/handles.h"
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tw::testing {

inline ParsedFile parse_one(std::string_view path, std::string_view content) {
  Parser parser;
  SourceFile file{std::string(path), std::string(content), fqn_stem(path)};
  auto result = parser.parse_files({file});
  EXPECT_TRUE(result) << (result ? "" : result.error().message);
  if (!result || result->empty()) return {};
  return std::move((*result)[0]);
}

/// A tree that owns the text it was parsed from.
struct OwnedTree {
  std::string content;
  syntax::TreePtr tree;
  TSNode root() const { return ts_tree_root_node(tree.get()); }
};

inline OwnedTree parse_tree(std::string_view path, std::string_view content) {
  OwnedTree out{std::string(content), nullptr};
  auto language = language_from_path(path);
  EXPECT_TRUE(language.has_value());
  auto grammar = languages::get_language_for_path(*language, path);
  syntax::ParserPtr parser(ts_parser_new());
  ts_parser_set_language(parser.get(), *grammar);
  out.tree.reset(ts_parser_parse_string(parser.get(), nullptr, out.content.data(),
                                        static_cast<uint32_t>(out.content.size())));
  return out;
}

/// Like `parse_tree`, but an empty tree for a path without a language.
inline OwnedTree parse_tree_or_empty(std::string_view path, std::string_view content) {
  if (!language_from_path(path)) return {std::string(content), nullptr};
  return parse_tree(path, content);
}

/// "kind fqn" per node, for compact comparisons.
inline std::vector<std::string> node_lines(const std::vector<CodeNode>& nodes) {
  std::vector<std::string> out;
  for (const CodeNode& n : nodes) out.push_back(std::string(to_string(n.kind)) + " " + n.fqn.text);
  return out;
}

/// "kind source -> target" per edge.
inline std::vector<std::string> edge_lines(const std::vector<CodeEdge>& edges) {
  std::vector<std::string> out;
  for (const CodeEdge& e : edges) {
    out.push_back(std::string(to_string(e.kind)) + " " + e.source.text + " -> " + e.target.text);
  }
  return out;
}

}  // namespace tw::testing
