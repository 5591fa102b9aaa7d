/*
 * Keeps a flat list of symbols with two lookups built over it: one by fully qualified name and one
 * by file path. `add` appends symbols and stores each distinct path once in `paths_`. After every
 * `add`, `index` must run once to fill the lookups, because `find`, `in_file` and `file_paths`
 * read only those maps. `build` and `load` both follow that order.
 */
#include "tw/search/node_table.h"

namespace tw::search {

// `paths_` sits behind a pointer, so moving the table moves neither the set nor the path strings
// in it.
NodeTable::NodeTable() : paths_(std::make_unique<std::unordered_set<std::string>>()) {}
NodeTable::~NodeTable() = default;
NodeTable::NodeTable(NodeTable&&) noexcept = default;
NodeTable& NodeTable::operator=(NodeTable&&) noexcept = default;

void NodeTable::add(Symbol symbol, std::string_view path) {
  auto known = paths_->find(std::string(path));
  if (known == paths_->end()) known = paths_->emplace(path).first;
  // Every symbol from the same path gets its path from the one set element.
  symbol.file_path = *known;
  symbols_.push_back(std::move(symbol));
}

void NodeTable::index() {
  // Reserves for one entry per symbol; duplicate names need fewer.
  by_fqn_.reserve(symbols_.size());
  for (uint32_t i = 0; i < symbols_.size(); ++i) {
    const Symbol& symbol = symbols_[i];
    // With a duplicate name the later symbol wins, so `find` returns the last one added.
    by_fqn_[symbol.fqn] = i;
    // Positions per file stay in insertion order.
    by_file_[symbol.file_path].push_back(i);
  }
}

NodeTable NodeTable::build(const std::vector<CodeNode>& nodes) {
  NodeTable table;
  table.symbols_.reserve(nodes.size());
  for (const CodeNode& node : nodes) {
    // The path goes to `add` separately, which takes the path from `paths_`.
    table.add({node.fqn.text,
               node.name,
               {},
               node.signature,
               node.start_byte,
               node.end_byte,
               node.line_count,
               node.complexity,
               node.language,
               node.is_exported,
               node.kind,
               node.start_row,
               node.end_row},
              node.file_path);
  }
  table.index();
  return table;
}

const Symbol* NodeTable::find(std::string_view fqn) const {
  const auto it = by_fqn_.find(fqn);
  // Returns null for an unknown name.
  return it == by_fqn_.end() ? nullptr : &symbols_[it->second];
}

std::span<const uint32_t> NodeTable::in_file(std::string_view path) const {
  const auto it = by_file_.find(path);
  // An unknown path gives an empty span, not an error.
  if (it == by_file_.end()) return {};
  // The span views the vector stored in `by_file_`.
  return it->second;
}

std::vector<std::string_view> NodeTable::file_paths() const {
  std::vector<std::string_view> paths;
  paths.reserve(by_file_.size());
  // The order is the hash map's, not insertion order.
  for (const auto& entry : by_file_) paths.push_back(entry.first);
  return paths;
}

namespace {

// A string with capacity 32 counts 33 heap bytes (the terminator included); one with capacity 15
// or less counts 0.
size_t text_bytes(const std::string& text) {
  // Short texts live inside the string object.
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

// A hash node (key, value, next pointer, cached hash), rounded to the allocator's granule.
constexpr size_t kHashNode = 48;

}  // namespace

// This is an estimate from capacities and fixed node sizes, not a measured allocation.
size_t NodeTable::memory_bytes() const {
  size_t bytes = symbols_.capacity() * sizeof(Symbol);
  for (const Symbol& symbol : symbols_) {
    bytes += text_bytes(symbol.fqn) + text_bytes(symbol.name) + text_bytes(symbol.signature);
  }
  for (const std::string& path : *paths_) bytes += kHashNode + text_bytes(path);
  // Each name entry costs one hash node, plus one pointer per bucket.
  bytes += by_fqn_.size() * kHashNode + by_fqn_.bucket_count() * sizeof(void*);
  // Each file entry costs a node and a vector header, and each symbol's position is counted once
  // across all the vectors, by size rather than capacity.
  bytes += by_file_.size() * (kHashNode + sizeof(std::vector<uint32_t>)) +
           by_file_.bucket_count() * sizeof(void*) + symbols_.size() * sizeof(uint32_t);
  return bytes;
}

}  // namespace tw::search
