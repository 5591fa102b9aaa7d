#include "tw/parser/symbol_table.h"

#include <algorithm>

namespace tw {
namespace {

// The module's last "/" piece without leading dots, or the whole module when nothing is left.
std::string_view module_short_name(std::string_view module) {
  std::string_view last = module.substr(module.rfind('/') + 1);
  while (!last.empty() && last.front() == '.') last.remove_prefix(1);
  return last.empty() ? module : last;
}

}  // namespace

void ParseSymbolTable::register_symbol(std::string_view name, std::string_view fqn,
                                       std::string_view return_type) {
  auto it = symbols_.find(name);
  if (it == symbols_.end())
    it = symbols_.emplace(std::string(name), std::vector<RegisteredSymbol>{}).first;
  it->second.push_back({std::string(fqn), std::string(return_type)});
}

std::optional<std::string_view> ParseSymbolTable::return_type_of(std::string_view name,
                                                                 std::string_view fqn) const {
  const std::vector<RegisteredSymbol>* registered = symbols_of(name);
  if (registered == nullptr) return std::nullopt;
  for (auto it = registered->rbegin(); it != registered->rend(); ++it) {
    if (it->fqn == fqn && !it->return_type.empty()) return std::string_view(it->return_type);
  }
  return std::nullopt;
}

void ParseSymbolTable::register_import(std::string_view name, std::string_view module) {
  register_import_at(name, module, next_order_);
}

void ParseSymbolTable::register_import_at(std::string_view name, std::string_view module,
                                          uint64_t order) {
  auto it = imports_.find(name);
  if (it == imports_.end()) {
    it = imports_.emplace(std::string(name), std::vector<std::pair<uint64_t, std::string>>{}).first;
  }
  auto& entries = it->second;
  auto pos = std::upper_bound(entries.begin(), entries.end(), order,
                              [](uint64_t o, const auto& entry) { return o < entry.first; });
  entries.emplace(pos, order, std::string(module));
  reserve_orders(order + 1);
}

void ParseSymbolTable::reserve_orders(uint64_t order) {
  next_order_ = std::max(next_order_, order);
}

std::optional<std::string_view> ParseSymbolTable::import_before(std::string_view name,
                                                                uint64_t order) const {
  auto it = imports_.find(name);
  if (it == imports_.end()) return std::nullopt;
  const auto& entries = it->second;
  auto pos = std::lower_bound(entries.begin(), entries.end(), order,
                              [](const auto& entry, uint64_t o) { return entry.first < o; });
  if (pos == entries.begin()) return std::nullopt;
  return std::string_view(std::prev(pos)->second);
}

std::string ParseSymbolTable::resolve(std::string_view name, std::string_view stem) const {
  return resolve_before(name, stem, UINT64_MAX);
}

std::string ParseSymbolTable::resolve_before(std::string_view name, std::string_view stem,
                                             uint64_t order) const {
  if (const auto* fqns = symbols_of(name); fqns != nullptr && !fqns->empty()) {
    for (const RegisteredSymbol& symbol : *fqns) {
      const std::string& fqn = symbol.fqn;
      if (fqn.size() > stem.size() + 1 && fqn.compare(0, stem.size(), stem) == 0 &&
          fqn.compare(stem.size(), 2, "::") == 0) {
        return fqn;
      }
    }
    return fqns->front().fqn;
  }
  if (auto module = import_before(name, order)) {
    return std::string(module_short_name(*module)) + "::" + std::string(name);
  }
  return std::string(name);
}

const std::vector<RegisteredSymbol>* ParseSymbolTable::symbols_of(std::string_view name) const {
  auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> ParseSymbolTable::import_of(std::string_view name) const {
  return import_before(name, UINT64_MAX);
}

}  // namespace tw
