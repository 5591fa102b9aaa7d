// The context capsule: the full source of the best-ranked symbols (pivots), skeletons of their
// graph neighbours (adjacent) and minimal skeletons of the neighbours' neighbours (supporting),
// within a token budget, with its compact and Markdown renderings. Built on the caller's thread,
// source files read in batches on the shared worker pool; keeps no state between calls.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/ranking.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/repo_files.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tw::capsule {

struct CapsuleEntry {
  std::string fqn;
  /// Root-relative, as stored.
  std::string file_path;
  /// The source span (pivot) or a skeleton of it (adjacent, supporting); a pivot whose span does
  /// not fit its tier has its standard skeleton here, or else its signature line.
  std::string content;
  /// "pivot", "adjacent" or "supporting".
  std::string role;
  uint64_t tokens = 0;
  uint32_t complexity = 0;
  uint32_t line_count = 0;
  friend bool operator==(const CapsuleEntry&, const CapsuleEntry&) = default;
};

struct ContextCapsule {
  std::vector<CapsuleEntry> pivots;
  std::vector<CapsuleEntry> adjacent;
  std::vector<CapsuleEntry> supporting;
  /// What the entries cost (`entry_cost`): the text beyond the first line of either rendering.
  uint64_t total_tokens = 0;
  /// The budget the caller asked for.
  uint64_t budget = 0;

  std::string to_compact() const;
  std::string to_markdown() const;
  /// Pivots, then adjacent, then supporting, each in entry order.
  std::vector<std::string> all_fqns() const;
};

/// The tokens an entry costs: the larger of its compact and Markdown renderings, headings
/// included, with the Markdown tier heading when the entry `opens_tier`. Never 0.
uint64_t entry_cost(const CapsuleEntry& entry, bool opens_tier);

/// Stored file path → the file's text; the empty text stands for an unreadable file.
using SourceCache = std::unordered_map<std::string, std::string>;

/// `build_capsule_cached` with a fresh cache.
ContextCapsule build_capsule(std::span<const ranking::ScoredNode> ranked,
                             const SymbolTable& symbols, const CodeGraph& graph, uint64_t budget,
                             const search::RepoFiles& files);
/// Reads only the files the tiers reach, in tier order, and leaves them in `cache`.
ContextCapsule build_capsule_cached(std::span<const ranking::ScoredNode> ranked,
                                    const SymbolTable& symbols, const CodeGraph& graph,
                                    uint64_t budget, const search::RepoFiles& files,
                                    SourceCache& cache);

/// The symbol's span of its file's text, or its signature when the file cannot be read.
std::string read_node_source(const Symbol& node, const search::RepoFiles& files);

/// The bytes from `start` to `end` of `text` when they lie inside it on character boundaries,
/// else none.
std::optional<std::string_view> checked_span(uint32_t start, uint32_t end, std::string_view text);

/// The symbol's span of `text`, or the whole text when `checked_span` finds none.
std::string_view node_span(const Symbol& node, std::string_view text);
std::string_view node_span(const CodeNode& node, std::string_view text);

}  // namespace tw::capsule
