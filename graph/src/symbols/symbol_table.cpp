#include "tw/graph/symbol_table.h"

#include "tw/core/contain.h"
#include "tw/core/elapsed.h"
#include "tw/core/log.h"
#include "tw/core/try.h"

#include "symbols/symbol_row.h"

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
    log::debug("tarn_wick_graph::symbols", "Symbol table: {} in {}ms", phase,
               elapsed_ms(last_, now));
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// A scan in row order when the index holds one repository (the usual case: each repository has
// its own data folder); through the repository's index when others share the file, whose rows the
// scan would read too.
std::string_view scan_hint(Database& db) {
  auto stmt = db.prepare("SELECT count(*) > 1 FROM repos");
  if (!stmt) return "";
  auto more = stmt->step();
  if (!more || !*more) return "";
  auto several = stmt->column_int64(0);
  return several && *several == 0 ? "NOT INDEXED " : "";
}

// The row id halfway between the first and the last node row.
Result<int64_t, DbError> middle_rowid(Database& db) {
  TW_TRY(stmt, db.prepare("SELECT (min(rowid) + max(rowid)) / 2 FROM nodes"));
  TW_TRY(more, stmt.step());
  if (!more || stmt.column_type(0) == ColumnType::Null) return int64_t{0};
  return stmt.column_int64(0);
}

Result<size_t, DbError> count_rows(Database& db, std::string_view sql, int64_t repo_id) {
  TW_TRY(stmt, db.prepare(sql));
  stmt.bind_int64(1, repo_id);
  TW_TRY(more, stmt.step());
  if (!more) return size_t{0};
  TW_TRY(count, stmt.column_int64(0));
  return static_cast<size_t>(std::max<int64_t>(count, 0));
}

bool symbol_before(const Symbol& a, const Symbol& b) { return a.fqn < b.fqn; }

// What a reading thread returns when an exception (an allocation failure, say) ends its read.
Result<SymbolTable, DbError> thrown_read(std::string_view what) {
  return fail(DbError::text(fmt::format("reading the symbols failed: {}", what)));
}

}  // namespace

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

Result<void, DbError> SymbolTable::append_symbols(Statement& stmt, const FileLookup& files) {
  const size_t first = symbols_.size();
  std::vector<SymbolParam> block;
  std::vector<size_t> counts;
  symbol_row::KindCache kinds;
  std::vector<SymbolParam> params;
  std::vector<Parameter> owned;
  for (;;) {
    TW_TRY(more, stmt.step());
    if (!more) break;
    TW_TRY(row, symbol_row::read(stmt, kinds));
    Symbol symbol = row.symbol;
    // A node whose file row is gone is no symbol of the repository.
    const auto file = files.find(symbol.file_id);
    if (file == files.end()) continue;
    symbol.language = file->second.second;
    if (row.params_json) {
      symbol_row::read_params(*row.params_json, params, owned);
      symbol.params = params;
    }
    // The file's path is kept in this table already.
    symbols_.push_back(adopt(symbol, block));
    symbols_.back().file_path = file->second.first;
    counts.push_back(symbol.params.size());
  }
  settle_params(first, std::move(block), counts);
  return {};
}

uint32_t SymbolTable::text_number_after(std::string_view text, LastText& last) {
  if (last.number != graph_detail::IdTable::kNone && last.text == text) return last.number;
  last.number = text_number(text);
  last.text.assign(text);
  return last.number;
}

Result<void, DbError> SymbolTable::append_edges(Statement& stmt) {
  LastText last_path;
  LastText last_source;
  LastText last_kind;
  for (;;) {
    TW_TRY(more, stmt.step());
    if (!more) break;
    TW_TRY(id, stmt.column_int64(3));
    TW_TRY(path, symbol_row::text_or_empty(stmt, 4));
    const uint32_t path_number = text_number_after(path, last_path);
    TW_TRY(source, stmt.column_text_view(0));
    const uint32_t source_number = text_number_after(source, last_source);
    TW_TRY(target, stmt.column_text_view(1));
    const uint32_t target_number = text_number(target);
    TW_TRY(kind, stmt.column_text_view(2));
    edges_.push_back(
        {id, source_number, target_number, text_number_after(kind, last_kind), path_number});
  }
  return {};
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
  TW_TRY(counted, count_rows(db, "SELECT count(*) FROM edges WHERE repo_id = ?1", repo_id));
  part.edges_.reserve(counted);
  part.text_table_.reserve(counted / 2);
  part.texts_.reserve(counted / 2);
  // A scan in row order, then a sort: walking the (source, target, kind) index would look each
  // row's path up in the table, one random page read per row.
  TW_TRY(stmt, db.prepare("SELECT source_fqn, target_fqn, kind, id, file_path FROM edges " +
                          std::string(scan_hint(db)) + "WHERE repo_id = ?1"));
  stmt.bind_int64(1, repo_id);
  TW_RETURN_IF_ERROR(part.append_edges(stmt));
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

Result<void, DbError> SymbolTable::append_nodes(Database& from, const std::vector<FileEntry>& files,
                                                int64_t repo_id, std::string_view rows,
                                                int64_t middle) {
  const FileLookup lookup = file_lookup(files);
  TW_TRY(stmt,
         from.prepare(std::string(symbol_row::select_of_repo()) + std::string(scan_hint(from)) +
                      "WHERE n.repo_id = ?1" + std::string(rows)));
  stmt.bind_int64(1, repo_id);
  if (!rows.empty()) stmt.bind_int64(2, middle);
  return append_symbols(stmt, lookup);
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
  TW_TRY(files, nodes_from.get_all_files(repo_id));
  TW_TRY(counted, count_rows(nodes_from, "SELECT count(*) FROM nodes WHERE repo_id = ?1", repo_id));
  table.symbols_.reserve(counted);
  // About two distinct texts a symbol (its FQN, and its parameters' and types' few texts): room
  // made once rather than by doubling.
  table.text_table_.reserve(counted * 2);
  table.texts_.reserve(counted * 2);
  // With connections of their own, the relations and the upper half of the node rows are read
  // on two more threads.
  TW_TRY(middle, more_nodes_from != nullptr ? middle_rowid(nodes_from) : int64_t{0});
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
              TW_RETURN_IF_ERROR(
                  part.append_nodes(*more_nodes_from, files, repo_id, " AND n.rowid > ?2", middle));
              return part;
            },
            thrown_read));
      });
    }
    TW_RETURN_IF_ERROR(table.append_nodes(nodes_from, files, repo_id,
                                          more_nodes_from != nullptr ? " AND n.rowid <= ?2" : "",
                                          middle));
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
    if (table.files_.count(std::string(table.text(edge.path))) == 0) table.partial_ = false;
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
  if (!partial_) {
    TW_TRY(all, read(db, repo_id_));
    *this = std::move(all);
    return {};
  }
  TW_TRY(files, db.get_all_files(repo_id_));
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
  {
    const FileLookup lookup = fresh.file_lookup(files);
    TW_TRY(stmt, db.prepare_cached(symbol_row::select_of_file()));
    for (const auto& [file_id, path] : changed) {
      stmt.reset();
      stmt.bind_int64(1, file_id);
      TW_RETURN_IF_ERROR(fresh.append_symbols(stmt, lookup));
    }
  }
  {
    TW_TRY(stmt, db.prepare_cached("SELECT source_fqn, target_fqn, kind, id, file_path FROM edges "
                                   "WHERE repo_id = ?1 AND file_path = ?2"));
    for (const auto& [file_id, path] : changed) {
      stmt.reset();
      stmt.bind_int64(1, repo_id_).bind_text(2, path);
      TW_RETURN_IF_ERROR(fresh.append_edges(stmt));
    }
  }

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
