// A small tree of several languages and a script of moves, renames, edits and deletes over it, for
// tests that compare an index kept up to date run by run with one made from scratch; and the
// stored rows as text, every column but the row ids. For tests only.
#pragma once

#include "tw/core/types.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::testing::moving_tree {

/// An edge that an index of the tree holds after a step.
struct KeptEdge {
  std::string_view source;
  std::string_view target;
  std::string_view file_path;
};

struct Step {
  std::string_view name;
  /// Changes the tree under the given root as the previous steps left it.
  std::function<void(const std::filesystem::path& root)> apply;
  KeptEdge kept;
};

/// Writes the tree's files under `root`.
void write_tree(const std::filesystem::path& root);

/// The steps, in the order they are applied.
const std::vector<Step>& script();

/// Copies the tree under `from` to `to`, leaving out hidden entries (the index's own folder).
void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to);

/// One line per node and per edge with every column but the row id, sorted, each ending in a line
/// feed: two indexes hold the same rows exactly when the texts are equal.
std::string rows_text(const std::vector<CodeNode>& nodes, const std::vector<CodeEdge>& edges);

/// Whether the rows hold the edge.
bool holds(const std::vector<CodeEdge>& edges, const KeptEdge& edge);

}  // namespace tw::testing::moving_tree
