#include "tw/graph/symbol_table.h"

#include "tw/core/contain.h"
#include "tw/core/elapsed.h"
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/files.h"
#include "tw/store/rows.h"

#include "log_targets.h"
#include "symbol_fields.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_sort.h>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>

namespace tw {
namespace {

// The read's phases, each logged at DEBUG with its time.
class Stopwatch {
 public:
  void lap(std::string_view phase) {
    const auto now = std::chrono::steady_clock::now();
    log::debug(log_targets::graph::kSymbols, "Symbol table: {} in {}ms", phase,
               elapsed_ms(last_, now));
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

bool symbol_before(const Symbol& a, const Symbol& b) { return a.fqn < b.fqn; }

// What a reading thread returns when an exception (an allocation failure, say) ends its read.
Result<SymbolTable, DbError> thrown_read(std::string_view what) {
  return fail(DbError::text(fmt::format("reading the symbols failed: {}", what)));
}

}  // namespace

struct SymbolTable::Rows {
  /// One read of the store's rows: runs the read with the sink that takes each row.
  using NodeRead = std::function<Result<void, DbError>(const store::rows::NodeSink&)>;
  using EdgeRead = std::function<Result<void, DbError>(const store::rows::EdgeSink&)>;
  /// Appends the symbols of the rows `read` gives; rows of a file `files` does not hold are left
  /// out.
  static Result<void, DbError> append_symbols(SymbolTable& table, const FileLookup& files,
                                              const NodeRead& read);
  /// Appends the symbols of the repository's node rows in `range`.
  static Result<void, DbError> append_nodes(SymbolTable& table, Database& from,
                                            const std::vector<FileEntry>& files, int64_t repo_id,
                                            store::rows::NodeRange range);
  /// Appends the edges of the rows `read` gives.
  static Result<void, DbError> append_edges(SymbolTable& table, const EdgeRead& read);
};

bool SymbolTable::edge_before(const Edge& a, const Edge& b) const {
  return std::tuple(text(a.source), text(a.target), text(a.kind), a.id) <
         std::tuple(text(b.source), text(b.target), text(b.kind), b.id);
}

uint32_t SymbolTable::text_number(std::string_view text) {
  uint32_t& slot = text_table_.slot(text, [this](uint32_t id) { return texts_[id]; });
  if (slot == graph_detail::IdTable::kNone) {
    slot = static_cast<uint32_t>(texts_.size());
    texts_.push_back(arena_.store(text));
  }
  return slot;
}

void SymbolTable::settle_params(size_t first_symbol, std::vector<SymbolParam> block,
                                const std::vector<size_t>& counts) {
  if (block.empty()) return;
  const SymbolParam* at = block.data();
  for (size_t i = 0; i < counts.size(); ++i) {
    symbols_[first_symbol + i].params = {at, counts[i]};
    at += counts[i];
  }
  // Moving the block keeps its buffer: the views stay valid.
  param_blocks_.push_back(std::move(block));
}

Result<void, DbError> SymbolTable::Rows::append_symbols(SymbolTable& table, const FileLookup& files,
                                                        const NodeRead& read) {
  const size_t first = table.symbols_.size();
  std::vector<SymbolParam> block;
  std::vector<size_t> counts;
  std::vector<SymbolParam> params;
  auto status = read([&](const store::rows::NodeRow& row) {
    // A node whose file row is gone is no symbol of the repository.
    const auto file = files.find(row.file_id);
    if (file == files.end()) return;
    Symbol symbol;
    symbol.id = row.id;
    symbol.file_id = row.file_id;
    symbol.fqn = row.fqn;
    symbol.kind = row.kind;
    symbol.name = row.name;
    symbol.signature = row.signature;
    symbol.body_hash = row.body_hash;
    graph_detail::copy_plain_fields(row, symbol);
    symbol.return_type = row.return_type;
    symbol.layer = row.layer;
    symbol.language = file->second.second;
    params.clear();
    for (const store::nodes::ParamView& param : row.params) {
      params.push_back({param.name, param.type_annotation, param.default_value});
    }
    symbol.params = params;
    // The file's path is kept in this table already.
    table.symbols_.push_back(table.adopt(symbol, block));
    table.symbols_.back().file_path = file->second.first;
    counts.push_back(symbol.params.size());
  });
  table.settle_params(first, std::move(block), counts);
  return status;
}

uint32_t SymbolTable::text_number_after(std::string_view text, LastText& last) {
  if (last.number != graph_detail::IdTable::kNone && last.text == text) return last.number;
  last.number = text_number(text);
  last.text.assign(text);
  return last.number;
}

Result<void, DbError> SymbolTable::Rows::append_edges(SymbolTable& table, const EdgeRead& read) {
  LastText last_path;
  LastText last_source;
  LastText last_kind;
  return read([&](const store::rows::EdgeRow& row) {
    const uint32_t path_number = table.text_number_after(row.file_path, last_path);
    const uint32_t source_number = table.text_number_after(row.source, last_source);
    const uint32_t target_number = table.text_number(row.target);
    table.edges_.push_back({row.id, source_number, target_number,
                            table.text_number_after(row.kind, last_kind), path_number});
  });
}

SymbolTable::FileLookup SymbolTable::file_lookup(const std::vector<FileEntry>& files) {
  FileLookup lookup;
  lookup.reserve(files.size());
  for (const FileEntry& file : files) {
    lookup.emplace(file.id, std::pair(keep(file.path), file.language));
  }
  return lookup;
}

void SymbolTable::sort_edges() {
  // Texts compared by rank: each distinct text's place in byte order, found by one sort of the
  // texts rather than by a text comparison per edge comparison.
  std::vector<uint8_t> used(texts_.size(), 0);
  for (const Edge& edge : edges_) used[edge.source] = used[edge.target] = used[edge.kind] = 1;
  std::vector<uint32_t> by_text;
  for (uint32_t i = 0; i < used.size(); ++i) {
    if (used[i]) by_text.push_back(i);
  }
  tbb::parallel_sort(by_text.begin(), by_text.end(),
                     [this](uint32_t a, uint32_t b) { return texts_[a] < texts_[b]; });
  std::vector<uint32_t> rank(texts_.size());
  for (uint32_t place = 0; place < by_text.size(); ++place) rank[by_text[place]] = place;
  tbb::parallel_sort(edges_.begin(), edges_.end(), [&rank](const Edge& a, const Edge& b) {
    return std::tuple(rank[a.source], rank[a.target], rank[a.kind], a.id) <
           std::tuple(rank[b.source], rank[b.target], rank[b.kind], b.id);
  });
}

namespace {

// The first eight bytes of a text as a number that orders as the bytes do (shorter texts padded
// with zeros, which a longer text with the same start never sorts before).
uint64_t prefix_key(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    key = (key << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  }
  return key;
}

}  // namespace

void SymbolTable::sort_symbols() {
  // Most comparisons end at the prefix key, without touching the texts.
  std::vector<std::pair<uint64_t, uint32_t>> order(symbols_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = {prefix_key(symbols_[i].fqn), i};
  tbb::parallel_sort(order.begin(), order.end(), [this](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return symbol_before(symbols_[a.second], symbols_[b.second]);
  });
  std::vector<Symbol> sorted;
  sorted.reserve(symbols_.size());
  for (const auto& [key, at] : order) sorted.push_back(symbols_[at]);
  symbols_ = std::move(sorted);
}

Result<SymbolTable, DbError> SymbolTable::read_edges(Database& db, int64_t repo_id) {
  Stopwatch watch;
  SymbolTable part;
  TW_TRY(counted, store::rows::count_edges(db, repo_id));
  part.edges_.reserve(counted);
  part.text_table_.reserve(counted / 2);
  part.texts_.reserve(counted / 2);
  // A scan in row order, then a sort: walking the (source, target, kind) index would look each
  // row's path up in the table, one random page read per row.
  TW_RETURN_IF_ERROR(Rows::append_edges(part, [&](const store::rows::EdgeSink& each) {
    return store::rows::scan_edges(db, repo_id, each);
  }));
  watch.lap("relations read");
  part.sort_edges();
  watch.lap("relations sorted");
  return part;
}

void SymbolTable::take_edges(const SymbolTable& part) {
  // Each distinct text of the part is looked up here once; the order of the rows holds.
  std::vector<uint32_t> numbers(part.texts_.size(), graph_detail::IdTable::kNone);
  const auto number = [&](uint32_t theirs) {
    uint32_t& ours = numbers[theirs];
    if (ours == graph_detail::IdTable::kNone) ours = text_number(part.text(theirs));
    return ours;
  };
  edges_.reserve(edges_.size() + part.edges_.size());
  for (const Edge& edge : part.edges_) {
    edges_.push_back(
        {edge.id, number(edge.source), number(edge.target), number(edge.kind), number(edge.path)});
  }
}

std::optional<SymbolReaders> SymbolTable::open_readers(const Database& db) {
  std::optional<Database> nodes = db.reader();
  if (!nodes) return std::nullopt;
  std::optional<Database> more_nodes = db.reader();
  if (!more_nodes) return std::nullopt;
  std::optional<Database> edges = db.reader();
  if (!edges) return std::nullopt;
  return SymbolReaders{std::move(*nodes), std::move(*more_nodes), std::move(*edges)};
}

Result<SymbolTable, DbError> SymbolTable::read(Database& db, int64_t repo_id) {
  // Connections of their own map nothing, so that a read over the whole index leaves no pages
  // resident; without them everything is read here.
  if (std::optional<SymbolReaders> readers = open_readers(db)) return read(*readers, repo_id);
  return read_on(db, nullptr, nullptr, repo_id);
}

Result<SymbolTable, DbError> SymbolTable::read(SymbolReaders& readers, int64_t repo_id) {
  return read_on(readers.nodes, &readers.more_nodes, &readers.edges, repo_id);
}

Result<void, DbError> SymbolTable::Rows::append_nodes(SymbolTable& table, Database& from,
                                                      const std::vector<FileEntry>& files,
                                                      int64_t repo_id,
                                                      store::rows::NodeRange range) {
  const FileLookup lookup = table.file_lookup(files);
  return append_symbols(table, lookup, [&](const store::rows::NodeSink& each) {
    return store::rows::scan_nodes(from, repo_id, range, each);
  });
}

void SymbolTable::take_symbols(const SymbolTable& part) {
  const size_t first = symbols_.size();
  std::vector<SymbolParam> block;
  std::vector<size_t> counts;
  for (const Symbol& symbol : part.symbols_) {
    symbols_.push_back(adopt(symbol, block));
    counts.push_back(symbol.params.size());
  }
  settle_params(first, std::move(block), counts);
}

Result<SymbolTable, DbError> SymbolTable::read_on(Database& nodes_from, Database* more_nodes_from,
                                                  Database* edges_from, int64_t repo_id) {
  Stopwatch watch;
  SymbolTable table;
  table.repo_id_ = repo_id;
  TW_TRY(files, store::files::get_all_files(nodes_from, repo_id));
  TW_TRY(counted, store::rows::count_nodes(nodes_from, repo_id));
  table.symbols_.reserve(counted);
  // About two distinct texts a symbol (its FQN, and its parameters' and types' few texts): room
  // made once rather than by doubling.
  table.text_table_.reserve(counted * 2);
  table.texts_.reserve(counted * 2);
  // With connections of their own, the relations and the upper half of the node rows are read
  // on two more threads.
  TW_TRY(middle,
         more_nodes_from != nullptr ? store::rows::middle_node_rowid(nodes_from) : int64_t{0});
  using Part = store::rows::NodeRange::Part;
  std::optional<Result<SymbolTable, DbError>> edges;
  std::optional<Result<SymbolTable, DbError>> upper;
  // Joined once the symbols are in order (or on an early return).
  std::jthread edge_thread;
  if (edges_from != nullptr) {
    edge_thread = std::jthread([&] {
      edges.emplace(contain([&] { return read_edges(*edges_from, repo_id); }, thrown_read));
    });
  }
  {
    std::jthread upper_thread;
    if (more_nodes_from != nullptr) {
      upper_thread = std::jthread([&] {
        upper.emplace(contain(
            [&]() -> Result<SymbolTable, DbError> {
              SymbolTable part;
              TW_RETURN_IF_ERROR(Rows::append_nodes(part, *more_nodes_from, files, repo_id,
                                                    {Part::Upper, middle}));
              return part;
            },
            thrown_read));
      });
    }
    TW_RETURN_IF_ERROR(
        Rows::append_nodes(table, nodes_from, files, repo_id,
                           {more_nodes_from != nullptr ? Part::Lower : Part::All, middle}));
    watch.lap("lower symbols read");
  }
  watch.lap("upper symbols waited for");
  if (upper) {
    if (!*upper) return fail(upper->error());
    table.take_symbols(**upper);
    upper.reset();
  }
  watch.lap("upper symbols taken");
  table.sort_symbols();
  watch.lap("symbols sorted");
  if (edge_thread.joinable()) edge_thread.join();
  if (!edges) edges.emplace(read_edges(nodes_from, repo_id));
  if (!*edges) return fail(edges->error());
  watch.lap("relations waited for");
  // The relations' texts and the symbols' lookups touch different parts of the table.
  tbb::parallel_invoke([&] { table.take_edges(**edges); }, [&] { table.index(); });
  edges.reset();
  watch.lap("relations taken, lookups filled");
  for (FileEntry& file : files) {
    table.files_.emplace(std::move(file.path), StoredFile{file.id, std::move(file.blake3_hash)});
  }
  table.compacted_bytes_ = table.arena_.bytes();
  // An edge kept under a path that names no file (one written before paths were stored relative
  // to the root, which a later run rewrites) cannot be matched with its file's rows: such rows are
  // read whole on every refresh until they are gone.
  std::vector<uint8_t> seen(table.texts_.size(), 0);
  for (const Edge& edge : table.edges_) {
    if (seen[edge.path]) continue;
    seen[edge.path] = 1;
    if (table.files_.count(std::string(table.text(edge.path))) == 0)
      table.edge_paths_name_files_ = false;
  }
  return table;
}

Symbol SymbolTable::adopt(const Symbol& from, std::vector<SymbolParam>& params) {
  Symbol symbol = from;
  symbol.fqn = keep(from.fqn);
  // A name is nearly always the end of its FQN: kept there, not once more.
  symbol.name = symbol.fqn.ends_with(from.name)
                    ? symbol.fqn.substr(symbol.fqn.size() - from.name.size())
                    : keep(from.name);
  symbol.file_path = keep(from.file_path);
  symbol.signature = arena_.store(from.signature);
  symbol.body_hash = arena_.store(from.body_hash);
  symbol.return_type = keep_optional(from.return_type);
  symbol.layer = keep_optional(from.layer);
  for (const SymbolParam& param : from.params) {
    params.push_back({keep(param.name), keep_optional(param.type_annotation),
                      keep_optional(param.default_value)});
  }
  return symbol;
}

Result<void, DbError> SymbolTable::refresh(Database& db, std::span<const std::string> rewritten) {
  if (!edge_paths_name_files_) {
    TW_TRY(all, read(db, repo_id_));
    *this = std::move(all);
    return {};
  }
  TW_TRY(files, store::files::get_all_files(db, repo_id_));
  // Files whose rows are read again, and the ids and paths whose kept rows go.
  std::vector<std::pair<int64_t, std::string>> changed;
  std::unordered_set<int64_t> gone_ids;
  std::unordered_set<uint32_t> gone_paths;
  std::unordered_set<std::string_view> current;
  const std::unordered_set<std::string_view> written_again(rewritten.begin(), rewritten.end());
  const auto drop_path = [&](const std::string& path) {
    const uint32_t number = text_table_.find(path, [this](uint32_t id) { return texts_[id]; });
    if (number != graph_detail::IdTable::kNone) gone_paths.insert(number);
  };
  for (const FileEntry& file : files) {
    current.insert(file.path);
    const auto kept = files_.find(file.path);
    if (kept != files_.end() && kept->second.id == file.id &&
        kept->second.hash == file.blake3_hash && written_again.count(file.path) == 0) {
      continue;
    }
    if (kept != files_.end()) gone_ids.insert(kept->second.id);
    drop_path(file.path);
    changed.emplace_back(file.id, file.path);
  }
  for (const auto& [path, file] : files_) {
    if (current.count(path) != 0) continue;
    gone_ids.insert(file.id);
    drop_path(path);
  }
  if (changed.empty() && gone_ids.empty()) return {};
  // When much has changed (a first run, a branch switched) one whole read is the faster way.
  if (changed.size() > files.size() / 4) {
    TW_TRY(all, read(db, repo_id_));
    *this = std::move(all);
    return {};
  }

  // The changed files' rows, read into a table of their own: the kept rows change only once every
  // read succeeded.
  SymbolTable fresh;
  std::vector<int64_t> changed_ids;
  std::vector<std::string> changed_paths;
  for (const auto& [file_id, path] : changed) {
    changed_ids.push_back(file_id);
    changed_paths.push_back(path);
  }
  TW_RETURN_IF_ERROR(
      Rows::append_symbols(fresh, fresh.file_lookup(files), [&](const store::rows::NodeSink& each) {
        return store::rows::nodes_of_files(db, changed_ids, each);
      }));
  TW_RETURN_IF_ERROR(Rows::append_edges(fresh, [&](const store::rows::EdgeSink& each) {
    return store::rows::edges_of_files(db, repo_id_, changed_paths, each);
  }));

  // Every read succeeded: the kept rows change from here on, and nothing below fails.
  std::erase_if(symbols_,
                [&](const Symbol& symbol) { return gone_ids.count(symbol.file_id) != 0; });
  std::erase_if(edges_, [&](const Edge& edge) { return gone_paths.count(edge.path) != 0; });
  const size_t symbol_middle = symbols_.size();
  take_symbols(fresh);
  const auto middle = symbols_.begin() + static_cast<std::ptrdiff_t>(symbol_middle);
  std::sort(middle, symbols_.end(), symbol_before);
  std::inplace_merge(symbols_.begin(), middle, symbols_.end(), symbol_before);
  const auto edge_middle = static_cast<std::ptrdiff_t>(edges_.size());
  take_edges(fresh);
  const auto by_ends = [this](const Edge& a, const Edge& b) { return edge_before(a, b); };
  std::sort(edges_.begin() + edge_middle, edges_.end(), by_ends);
  std::inplace_merge(edges_.begin(), edges_.begin() + edge_middle, edges_.end(), by_ends);
  files_.clear();
  for (FileEntry& file : files) {
    files_.emplace(std::move(file.path), StoredFile{file.id, std::move(file.blake3_hash)});
  }
  compact_texts_if_grown();
  index();
  return {};
}

void SymbolTable::compact_texts_if_grown() {
  if (arena_.bytes() <= compacted_bytes_ + compacted_bytes_ / 2) return;
  SymbolTable kept;
  kept.take_symbols(*this);
  kept.take_edges(*this);
  // The rows' order follows their texts, not the texts' numbers: it holds as it is.
  symbols_ = std::move(kept.symbols_);
  edges_ = std::move(kept.edges_);
  param_blocks_ = std::move(kept.param_blocks_);
  arena_ = std::move(kept.arena_);
  text_table_ = std::move(kept.text_table_);
  texts_ = std::move(kept.texts_);
  compacted_bytes_ = arena_.bytes();
}

}  // namespace tw
