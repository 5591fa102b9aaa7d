/*
 * Keeps, per name, every definition registered with its FQN, return type, interned file number and
 * member flag, and per name the imports it came from, each tagged with an order number. Lookups
 * prefer a definition in the asking file, then one in its folder, then fall back to the name's
 * first registration or to an import. An import answers only lookups whose order is greater than
 * its own, so the order in which names and imports are registered decides which entry wins.
 */
#include "tw/parser/symbol_table.h"

#include <algorithm>

namespace tw {
namespace {

// The module's last "/" piece without leading dots, or the whole module when nothing is left.
std::string_view module_short_name(std::string_view module) {
  // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole module is the piece.
  // "../util" gives "util", "pkg/.cache" gives "cache", and "./." strips to nothing and so returns
  // "./." itself.
  std::string_view last = module.substr(module.rfind('/') + 1);
  while (!last.empty() && last.front() == '.') last.remove_prefix(1);
  return last.empty() ? module : last;
}

// The folder part of a path: empty for a file at the root.
std::string_view folder_of(std::string_view path) {
  // "a/b/c.go" gives "a/b"; "c.go" gives an empty folder.
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Marks a symbol registered with an empty origin path; the file tests below reject it before
// comparing paths.
constexpr uint32_t kNoFile = UINT32_MAX;

}  // namespace

bool is_member_symbol(NodeKind kind, std::string_view fqn, std::optional<Language> language) {
  // Methods are members in every language; in C and C++ nothing else is. Elsewhere an FQN with two
  // "::" separators, as "stem::Shape::area", is a member, and "stem::area" is not.
  if (kind == NodeKind::Method) return true;
  if (language == Language::C || language == Language::Cpp) return false;
  // Below the top level: stem::owner::name.
  const size_t first = fqn.find("::");
  return first != std::string_view::npos && fqn.find("::", first + 2) != std::string_view::npos;
}

void ParseSymbolTable::register_symbol(std::string_view name, std::string_view fqn,
                                       std::string_view return_type) {
  register_symbol(name, fqn, return_type, SymbolOrigin{});
}

void ParseSymbolTable::register_symbol(std::string_view name, std::string_view fqn,
                                       std::string_view return_type, SymbolOrigin origin) {
  // An empty path stores kNoFile rather than interning an empty string. Every other path is
  // interned once, so each symbol holds a 32-bit number instead of the path.
  const uint32_t file = origin.path.empty() ? kNoFile : file_number(origin.path);
  auto it = symbols_.find(name);
  if (it == symbols_.end())
    it = symbols_.emplace(std::string(name), std::vector<RegisteredSymbol>{}).first;
  // Duplicates are kept: each registration appends, so a name's list runs in registration order,
  // and lookups that take the first match favour the earliest.
  it->second.push_back({std::string(fqn), std::string(return_type), file, origin.member});
}

uint32_t ParseSymbolTable::file_number(std::string_view path) {
  if (auto it = file_numbers_.find(path); it != file_numbers_.end()) return it->second;
  // Numbers follow first sight, so files_[n] is the path that was given number n; both containers
  // grow together.
  const auto number = static_cast<uint32_t>(files_.size());
  files_.emplace_back(path);
  file_numbers_.emplace(std::string(path), number);
  return number;
}

std::string_view ParseSymbolTable::path_of(const RegisteredSymbol& symbol) const {
  return symbol.file < files_.size() ? std::string_view(files_[symbol.file]) : std::string_view();
}

bool ParseSymbolTable::in_file(const RegisteredSymbol& symbol, std::string_view path) const {
  return symbol.file != kNoFile && path_of(symbol) == path;
}

bool ParseSymbolTable::in_folder(const RegisteredSymbol& symbol, std::string_view path) const {
  // Without the kNoFile check, a symbol with no file would have the folder "" and match every
  // root-level path.
  return symbol.file != kNoFile && folder_of(path_of(symbol)) == folder_of(path);
}

std::optional<std::string> ParseSymbolTable::resolve_call(
    std::string_view name, std::string_view path, std::optional<std::string_view> imported_from,
    bool link_wide) const {
  const auto* fqns = symbols_of(name);
  // Unknown name: the import's qualified name if an import is given, else the bare name, so this
  // case always yields a string.
  if (fqns == nullptr || fqns->empty()) {
    if (imported_from) return std::string(*imported_from) + "::" + std::string(name);
    return std::string(name);
  }
  // A non-member in the caller's own file or folder wins, even over an import.
  if (const RegisteredSymbol* own = package_function(name, path)) return own->fqn;
  const RegisteredSymbol* only = nullptr;
  size_t functions = 0;
  for (const RegisteredSymbol& symbol : *fqns) {
    if (symbol.member) continue;
    if (functions++ == 0) only = &symbol;
  }
  // An imported name with no local match is qualified by the import, whatever other folders
  // define.
  if (imported_from) return std::string(*imported_from) + "::" + std::string(name);
  // Only link-wide lookups take a definition from elsewhere, and only when exactly one non-member
  // exists; two or more, or members only, give none.
  if (link_wide && functions == 1) return only->fqn;
  return std::nullopt;
}

const RegisteredSymbol* ParseSymbolTable::package_function(std::string_view name,
                                                           std::string_view path) const {
  const auto* fqns = symbols_of(name);
  if (fqns == nullptr) return nullptr;
  const RegisteredSymbol* in_folder_found = nullptr;
  // A same-file match returns at once. Otherwise the first same-folder match is kept, so a later
  // same-file match still beats an earlier same-folder one.
  for (const RegisteredSymbol& symbol : *fqns) {
    if (symbol.member) continue;
    if (in_file(symbol, path)) return &symbol;
    if (in_folder_found == nullptr && in_folder(symbol, path)) in_folder_found = &symbol;
  }
  return in_folder_found;
}

const RegisteredSymbol* ParseSymbolTable::in_package(std::string_view name,
                                                     std::string_view import_path,
                                                     bool members) const {
  const auto* fqns = symbols_of(name);
  if (fqns == nullptr || import_path.empty()) return nullptr;
  // True when tail is the whole text or its last whole '/' pieces: "src/net" ends with "net", but
  // "src/inet" does not, since the character before "net" is 'i'.
  const auto ends_with_piece = [](std::string_view text, std::string_view tail) {
    return text == tail || (text.size() > tail.size() && text.ends_with(tail) &&
                            text[text.size() - tail.size() - 1] == '/');
  };
  // The folder that is the import path itself comes first.
  const RegisteredSymbol* below = nullptr;
  for (const RegisteredSymbol& symbol : *fqns) {
    if ((symbol.member && !members) || symbol.file == kNoFile) continue;
    const std::string_view folder = folder_of(path_of(symbol));
    // An exact folder returns at once. A partial match in either direction ("a/net" for "net", or
    // "net" for "x/net") is kept only if it is the first and not the root folder.
    if (folder == import_path) return &symbol;
    if (below == nullptr && !folder.empty() &&
        (ends_with_piece(folder, import_path) || ends_with_piece(import_path, folder))) {
      below = &symbol;
    }
  }
  return below;
}

const RegisteredSymbol* ParseSymbolTable::resolve_type(std::string_view name, std::string_view path,
                                                       bool package_only) const {
  const auto* fqns = symbols_of(name);
  if (fqns == nullptr || fqns->empty()) return nullptr;
  const RegisteredSymbol* in_folder_found = nullptr;
  for (const RegisteredSymbol& symbol : *fqns) {
    // Unlike calls, members count here too. With nothing in the file or folder, the name's first
    // registration answers unless package_only.
    if (in_file(symbol, path)) return &symbol;
    if (in_folder_found == nullptr && in_folder(symbol, path)) in_folder_found = &symbol;
  }
  if (in_folder_found != nullptr) return in_folder_found;
  return package_only ? nullptr : &fqns->front();
}

const RegisteredSymbol* ParseSymbolTable::member_of(const RegisteredSymbol& type,
                                                    std::string_view member) const {
  const auto* fqns = symbols_of(member);
  if (fqns == nullptr) return nullptr;
  // First the exact FQN: type "a::Shape" with member "area" looks for "a::Shape::area".
  const std::string exact = type.fqn + "::" + std::string(member);
  for (const RegisteredSymbol& symbol : *fqns) {
    if (symbol.fqn == exact) return &symbol;
  }
  // The fallback needs the type's folder, so a type with no file stops here.
  if (type.file == kNoFile) return nullptr;
  // The type's last "::" piece, or its whole FQN without one. The tail "::Shape::area" then
  // matches any "x::Shape::area" in the type's folder, the first registered winning.
  const std::string_view type_name = std::string_view(type.fqn).substr(
      type.fqn.rfind("::") == std::string::npos ? 0 : type.fqn.rfind("::") + 2);
  const std::string tail = "::" + std::string(type_name) + "::" + std::string(member);
  const std::string_view folder = folder_of(path_of(type));
  for (const RegisteredSymbol& symbol : *fqns) {
    if (symbol.file != kNoFile && symbol.fqn.ends_with(tail) &&
        folder_of(path_of(symbol)) == folder) {
      return &symbol;
    }
  }
  return nullptr;
}

std::optional<std::string_view> ParseSymbolTable::return_type_of(std::string_view name,
                                                                 std::string_view fqn) const {
  const std::vector<RegisteredSymbol>* registered = symbols_of(name);
  if (registered == nullptr) return std::nullopt;
  // Walks from the latest registration, so a later definition's return type overrides an earlier
  // one for the same FQN; empty return types are passed over.
  for (auto it = registered->rbegin(); it != registered->rend(); ++it) {
    if (it->fqn == fqn && !it->return_type.empty()) return std::string_view(it->return_type);
  }
  return std::nullopt;
}

void ParseSymbolTable::register_import(std::string_view name, std::string_view module) {
  // Takes the next free order. register_import_at then moves next_order_ past it, so successive
  // calls get rising orders.
  register_import_at(name, module, next_order_);
}

void ParseSymbolTable::register_import_at(std::string_view name, std::string_view module,
                                          uint64_t order) {
  auto it = imports_.find(name);
  if (it == imports_.end()) {
    it = imports_.emplace(std::string(name), std::vector<std::pair<uint64_t, std::string>>{}).first;
  }
  auto& entries = it->second;
  // upper_bound puts the new entry after any with the same order: entries stay sorted, and equal
  // orders stay in arrival order.
  auto pos = std::upper_bound(entries.begin(), entries.end(), order,
                              [](uint64_t o, const auto& entry) { return o < entry.first; });
  entries.emplace(pos, order, std::string(module));
  reserve_orders(order + 1);
}

void ParseSymbolTable::reserve_orders(uint64_t order) {
  // The counter never goes down.
  next_order_ = std::max(next_order_, order);
}

std::optional<std::string_view> ParseSymbolTable::import_before(std::string_view name,
                                                                uint64_t order) const {
  auto it = imports_.find(name);
  if (it == imports_.end()) return std::nullopt;
  const auto& entries = it->second;
  // lower_bound finds the first entry at or after order, and the one before it is the latest
  // strictly earlier import. With imports at 3 and 5, order 5 finds the one at 3 and order 3 finds
  // none.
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
  // A registered name wins over any import: the first FQN under "stem::" is taken, else the name's
  // first registration, whatever its file.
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
    // Only the module's short name qualifies: "parse" imported from "../util" becomes
    // "util::parse".
    return std::string(module_short_name(*module)) + "::" + std::string(name);
  }
  return std::string(name);
}

const std::vector<RegisteredSymbol>* ParseSymbolTable::symbols_of(std::string_view name) const {
  auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> ParseSymbolTable::import_of(std::string_view name) const {
  // The latest-ordered import of the name; among equal orders, the last one registered.
  return import_before(name, UINT64_MAX);
}

}  // namespace tw
