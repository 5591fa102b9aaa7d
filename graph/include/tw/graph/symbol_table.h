// The repository's symbols and relations as a long-lived owner such as the server keeps them: of
// every stored node what the tools read (names, file, signature, span, measures, parameters, the
// docstring's word count), each distinct text stored once, with lookups by FQN and by file; and
// the relation rows the graph is built from. Read in one pass over the stored nodes and edges;
// after an index run only the rows of the files whose stored hash changed are read again. The
// graph built from the table equals the one `CodeGraph::build` makes of the store's node and edge
// lists, in node and edge order alike. The rows come from the store's row interface (read in the
// graph's sources alone). Docstring
// texts are not kept: a caller that needs one reads it from the store by key.
#pragma once

#include "tw/core/result.h"
#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/text_table.h"
#include "tw/store/db.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw {

/// One parameter of a symbol; texts are views into the table.
struct SymbolParam {
  std::string_view name;
  std::optional<std::string_view> type_annotation;
  std::optional<std::string_view> default_value;
};

/// One stored symbol. Texts are views into the table that holds it, valid while that table
/// lives (moves included) and until its next `refresh`.
struct Symbol {
  int64_t id = 0;       // the node's row id
  int64_t file_id = 0;  // its file's row id
  std::string_view fqn;
  std::string_view name;
  /// Root-relative, as stored.
  std::string_view file_path;
  std::string_view signature;
  std::string_view body_hash;
  std::optional<std::string_view> return_type;
  std::optional<std::string_view> layer;
  std::span<const SymbolParam> params;
  Span span;
  uint32_t line_count = 0;
  uint32_t complexity = 0;
  /// Words of the docstring (runs of non-white-space scalars); 0 without one.
  uint32_t docstring_words = 0;
  bool has_docstring = false;
  bool is_exported = false;
  NodeKind kind = NodeKind::Function;
  Language language = Language::TypeScript;
};

/// One kept relation row; texts are views into the table that holds it.
struct Relation {
  std::string_view source;
  std::string_view target;
  /// The stored word of the edge's kind.
  std::string_view kind;
  std::string_view file_path;
};

/// Two read-only connections to an index file of their own, for a table read on other threads
/// while the file's own connection does other work.
struct SymbolReaders {
  Database nodes;
  Database more_nodes;
  Database edges;
};

class SymbolTable {
 public:
  SymbolTable() = default;
  SymbolTable(SymbolTable&&) noexcept = default;
  SymbolTable& operator=(SymbolTable&&) noexcept = default;
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  /// Every node and edge row of the repository; symbols by FQN.
  static Result<SymbolTable, DbError> read(Database& db, int64_t repo_id);
  /// The same through the given connections (for a read on another thread).
  static Result<SymbolTable, DbError> read(SymbolReaders& readers, int64_t repo_id);
  /// The connections `read` takes, or none for a database without a file.
  static std::optional<SymbolReaders> open_readers(const Database& db);
  /// A table of the given records in their order (tests and callers that hold records); edges
  /// as given. Such a table cannot be refreshed.
  static SymbolTable from_records(const std::vector<CodeNode>& nodes,
                                  const std::vector<CodeEdge>& edges = {});

  /// Brings the table in step with the store: the rows of files that appeared, vanished or whose
  /// id or hash changed are dropped and read again (an index run writes a file's rows only with
  /// its row); every row is read again while some edge's path names no file. On failure the table
  /// is left as it was and the call may be repeated. `rewritten` names files whose rows an index
  /// run wrote again with their stored hash as it was: they are read again too.
  Result<void, DbError> refresh(Database& db, std::span<const std::string> rewritten = {});

  /// The graph of the kept rows, without PageRank.
  CodeGraph build() const;

  /// Every symbol; a read table holds them by FQN (bytes).
  std::span<const Symbol> symbols() const { return symbols_; }
  /// The symbol of an FQN, or null.
  const Symbol* find(std::string_view fqn) const;
  /// Positions in `symbols()` of the symbols of the file at `path`, in table order.
  std::span<const uint32_t> in_file(std::string_view path) const;
  /// Every file path that holds a symbol, in byte order.
  std::span<const std::string_view> file_paths() const { return file_paths_; }
  /// The symbols whose name starts with `prefix` (ASCII letters without regard to case, as the
  /// store's name search) and, when given, whose stored kind word is `kind`; by name (bytes),
  /// equal names in table order; at most `limit`.
  std::vector<const Symbol*> with_name_prefix(std::string_view prefix,
                                              std::optional<std::string_view> kind,
                                              size_t limit) const;

  /// Whether every kept edge's path names a stored file (no older absolute path is left).
  bool edge_paths_name_files() const { return edge_paths_name_files_; }

  size_t node_count() const { return symbols_.size(); }
  size_t edge_count() const { return edges_.size(); }
  /// The kept relation row at `index` (below `edge_count()`), in the table's edge order.
  Relation relation(size_t index) const {
    const Edge& edge = edges_[index];
    return {text(edge.source), text(edge.target), text(edge.kind), text(edge.path)};
  }
  /// The bytes of the kept texts, those of dropped rows included until the next compaction.
  size_t text_bytes() const { return arena_.bytes(); }

 private:
  struct StoredFile {
    int64_t id = 0;
    std::string hash;
  };
  // Texts are numbers in texts_, each distinct text stored once.
  struct Edge {
    int64_t id = 0;
    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t kind = 0;
    uint32_t path = 0;
  };

  uint32_t text_number(std::string_view text);
  // The number of the text a column held on the previous row, for columns that repeat from row
  // to row (an edge's file, its source, its kind): a comparison instead of a hash lookup.
  struct LastText {
    std::string text;
    uint32_t number = graph_detail::IdTable::kNone;
  };
  /// `text_number`, skipping the lookup when `text` equals the text `last` remembers.
  uint32_t text_number_after(std::string_view text, LastText& last);
  std::string_view text(uint32_t number) const { return texts_[number]; }
  std::string_view keep(std::string_view text) { return texts_[text_number(text)]; }
  template <class Text>
  std::optional<std::string_view> keep_optional(const std::optional<Text>& text) {
    if (!text) return std::nullopt;
    return keep(std::string_view(*text));
  }
  // The path (kept in this table) and language of each file, by row id.
  using FileLookup = std::unordered_map<int64_t, std::pair<std::string_view, Language>>;
  FileLookup file_lookup(const std::vector<FileEntry>& files);
  /// The reads of the store's rows into a table (symbol_table.cpp): appending the symbols and the
  /// relations of the rows a read gives.
  struct Rows;
  /// Files and symbols from `nodes_from`; the upper half of the symbols from `more_nodes_from`
  /// and the edges from `edges_from` on threads of their own when given.
  static Result<SymbolTable, DbError> read_on(Database& nodes_from, Database* more_nodes_from,
                                              Database* edges_from, int64_t repo_id);
  /// Appends the symbols of `part`, their texts kept in this table.
  void take_symbols(const SymbolTable& part);
  /// The repository's edges in the order of `edge_before`, in a table of their own.
  static Result<SymbolTable, DbError> read_edges(Database& db, int64_t repo_id);
  /// Appends the edges of `part` (in their order), their texts kept in this table.
  void take_edges(const SymbolTable& part);
  /// Puts the symbols in FQN order.
  void sort_symbols();
  /// Puts the edges in the order of `edge_before`.
  void sort_edges();
  /// A symbol of another table with its texts and parameters kept in this one.
  Symbol adopt(const Symbol& symbol, std::vector<SymbolParam>& params);
  /// Points each symbol's parameters into `block`, then keeps the block.
  void settle_params(size_t first_symbol, std::vector<SymbolParam> block,
                     const std::vector<size_t>& counts);
  /// Stores the texts of the kept rows alone again, once the texts of dropped rows have grown to
  /// half of what the last compaction kept.
  void compact_texts_if_grown();
  /// Fills the lookups once every symbol is in: by FQN and by file, side by side.
  void index();
  void index_fqns();
  void index_files();
  bool edge_before(const Edge& a, const Edge& b) const;

  int64_t repo_id_ = 0;
  /// Whether a refresh may read the changed files' rows alone: every edge's path names a file.
  bool edge_paths_name_files_ = true;
  std::unordered_map<std::string, StoredFile> files_;  // by path
  std::vector<Symbol> symbols_;
  std::vector<Edge> edges_;  // by source, target, kind, id
  // Parameters, one block per read; a symbol's `params` view points into one of them.
  std::vector<std::vector<SymbolParam>> param_blocks_;
  // Texts of rows dropped by a refresh stay until a compaction: an edit adds only its new texts.
  graph_detail::TextArena arena_;
  size_t compacted_bytes_ = 0;  // the arena's size after the read or the last compaction
  graph_detail::IdTable text_table_;
  std::vector<std::string_view> texts_;
  // Lookups, filled by `index`.
  graph_detail::IdTable by_fqn_;  // symbol positions by FQN
  // Symbol positions grouped by file (table order within a file), and each file's range of them.
  std::vector<uint32_t> by_file_;
  std::unordered_map<std::string_view, std::pair<uint32_t, uint32_t>> file_ranges_;
  std::vector<std::string_view> file_paths_;
};

}  // namespace tw
