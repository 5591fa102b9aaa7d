/*
 * Builds and queries the lookup indexes of a SymbolTable: an FQN hash table, a per-file range of
 * symbol positions and a sorted list of file paths, all rebuilt by index() from the current
 * symbols_. from_records fills a table from parsed nodes and edges, numbering files by first
 * appearance, then indexes it. find, in_file and with_name_prefix only read what index() built, so
 * index() must run again whenever symbols_ changes, since every index stores positions into it.
 */
#include "tw/graph/symbol_table.h"

#include "symbol_fields.h"

#include <algorithm>
#include <tbb/parallel_invoke.h>

namespace tw {
namespace {

// Only A to Z are folded; every other byte, including each UTF-8 byte, must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  // An empty prefix matches every text.
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

// A symbol whose texts are views into the record, its parameters into `params`.
Symbol view_of(const CodeNode& node, int64_t file_id, std::vector<SymbolParam>& params) {
  // The buffer is shared across calls and cleared per node, so its contents always belong to the
  // node viewed last.
  params.clear();
  for (const Parameter& param : node.params) {
    SymbolParam& view = params.emplace_back();
    view.name = param.name;
    if (param.type_annotation) view.type_annotation = *param.type_annotation;
    if (param.default_value) view.default_value = *param.default_value;
  }
  Symbol symbol;
  symbol.id = node.id;
  symbol.file_id = file_id;
  symbol.fqn = node.fqn.text;
  symbol.name = node.name;
  symbol.file_path = node.file_path;
  symbol.signature = node.signature;
  symbol.body_hash = node.body_hash;
  if (node.return_type) symbol.return_type = *node.return_type;
  if (node.layer) symbol.layer = *node.layer;
  symbol.params = params;
  graph_detail::copy_plain_fields(node, symbol);
  symbol.kind = node.kind;
  symbol.language = node.language;
  return symbol;
}

}  // namespace

void SymbolTable::index() {
  // The two builders write disjoint members and only read symbols_, which lets them run in
  // parallel.
  tbb::parallel_invoke([this] { index_fqns(); }, [this] { index_files(); });
}

void SymbolTable::index_fqns() {
  // Rebuilt from empty, so an earlier index leaves nothing behind.
  by_fqn_ = graph_detail::IdTable();
  by_fqn_.reserve(symbols_.size());
  for (uint32_t i = 0; i < symbols_.size(); ++i) {
    // A later symbol of a repeated FQN (only in a table of given records) replaces the earlier.
    by_fqn_.slot(symbols_[i].fqn, [this](uint32_t at) { return symbols_[at].fqn; }) = i;
  }
}

void SymbolTable::index_files() {
  // Each file numbered by first appearance, then the positions counted into place per number.
  file_ranges_.clear();
  // The file number of each symbol position, filled in the first pass and used in the final
  // scatter.
  std::vector<uint32_t> file_of(symbols_.size());
  std::vector<uint32_t> counts;
  // Neighbours in FQN order mostly share a file, whose kept path is the very same view.
  std::string_view last_path;
  uint32_t last_number = 0;
  for (uint32_t i = 0; i < symbols_.size(); ++i) {
    const std::string_view path = symbols_[i].file_path;
    // Compares address and size, not content: an equal path held at another address only costs a
    // map lookup, which still yields the same number.
    if (i == 0 || path.data() != last_path.data() || path.size() != last_path.size()) {
      const auto [range, added] =
          file_ranges_.try_emplace(path, static_cast<uint32_t>(counts.size()), 0);
      if (added) counts.push_back(0);
      last_path = path;
      last_number = range->second.first;
    }
    file_of[i] = last_number;
    ++counts[last_number];
  }
  // Prefix sums of the counts: counts {2, 3, 1} give starts {0, 2, 5}.
  std::vector<uint32_t> starts(counts.size(), 0);
  for (size_t number = 1; number < counts.size(); ++number) {
    starts[number] = starts[number - 1] + counts[number - 1];
  }
  // Each path's pair changes from (number, 0) to (start, count) within by_file_.
  for (auto& [path, range] : file_ranges_) range = {starts[range.first], counts[range.first]};
  by_file_.assign(symbols_.size(), 0);
  // starts advance as they are used, so the positions of one file keep table order.
  for (uint32_t i = 0; i < symbols_.size(); ++i) by_file_[starts[file_of[i]]++] = i;
  file_paths_.clear();
  file_paths_.reserve(file_ranges_.size());
  for (const auto& entry : file_ranges_) file_paths_.push_back(entry.first);
  std::sort(file_paths_.begin(), file_paths_.end());
}

SymbolTable SymbolTable::from_records(const std::vector<CodeNode>& nodes,
                                      const std::vector<CodeEdge>& edges) {
  SymbolTable table;
  // Never refreshed: its rows are not the store's.
  table.edge_paths_name_files_ = false;
  std::vector<SymbolParam> block;
  std::vector<size_t> counts;
  std::vector<SymbolParam> params;
  for (const CodeNode& node : nodes) {
    // Files are numbered by first appearance, so that the graph finds each node's file.
    auto file = table.files_.try_emplace(node.file_path, StoredFile{});
    // Ids count from 1 in order of first appearance: paths a, b, a get ids 1, 2, 1.
    if (file.second) file.first->second.id = static_cast<int64_t>(table.files_.size());
    table.symbols_.push_back(table.adopt(view_of(node, file.first->second.id, params), block));
    counts.push_back(node.params.size());
  }
  // Runs once after all nodes, with one parameter count per symbol in symbols_ order.
  table.settle_params(0, std::move(block), counts);
  for (const CodeEdge& edge : edges) {
    table.edges_.push_back(
        {0, table.text_number(edge.source.text), table.text_number(edge.target.text),
         table.text_number(to_string(edge.kind)), table.text_number(edge.file_path)});
  }
  // Indexed last, once symbols_ holds every node.
  table.index();
  return table;
}

const Symbol* SymbolTable::find(std::string_view fqn) const {
  const uint32_t at = by_fqn_.find(fqn, [this](uint32_t id) { return symbols_[id].fqn; });
  // An unknown FQN gives nullptr.
  return at == graph_detail::IdTable::kNone ? nullptr : &symbols_[at];
}

std::span<const uint32_t> SymbolTable::in_file(std::string_view path) const {
  const auto it = file_ranges_.find(path);
  // An unknown path gives an empty span.
  if (it == file_ranges_.end()) return {};
  return std::span<const uint32_t>(by_file_).subspan(it->second.first, it->second.second);
}

std::vector<const Symbol*> SymbolTable::with_name_prefix(std::string_view prefix,
                                                         std::optional<std::string_view> kind,
                                                         size_t limit) const {
  std::vector<const Symbol*> found;
  for (const Symbol& symbol : symbols_) {
    // Scans every symbol; the kind is compared by its text name, and no kind accepts any kind.
    if (starts_with_ascii_nocase(symbol.name, prefix) && (!kind || to_string(symbol.kind) == *kind))
      found.push_back(&symbol);
  }
  // Pointers into the table follow its order, which breaks ties between equal names.
  const auto by_name = [](const Symbol* a, const Symbol* b) {
    const int order = a->name.compare(b->name);
    // Equal names fall back to address order, which is table order.
    return order != 0 ? order < 0 : a < b;
  };
  // Only the first `kept` entries are sorted; a limit of 0 returns an empty list.
  const size_t kept = std::min(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                    by_name);
  found.resize(kept);
  return found;
}

}  // namespace tw
