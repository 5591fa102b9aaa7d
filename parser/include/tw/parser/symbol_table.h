// The symbol table of one parse run: short names to the qualified names registered under them,
// and imported names to the modules they came from. Filled by the parse run's first pass (and an
// optional seed), read by edge extraction. Not synchronised: mutate from one thread; concurrent
// const lookups are safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw {

/// One qualified name registered under a short name, with the declared return type of its symbol
/// (empty when it declares none).
struct RegisteredSymbol {
  std::string fqn;
  std::string return_type;
};

class ParseSymbolTable {
 public:
  /// Appends `fqn` to the list of `name` (duplicates kept, registration order), with the symbol's
  /// declared return type when it has one.
  void register_symbol(std::string_view name, std::string_view fqn,
                       std::string_view return_type = {});

  /// The declared return type of the symbol `fqn` registered under `name`: that of its last
  /// registration declaring one, as the stored row of a qualified name is that of the last file
  /// defining it.
  std::optional<std::string_view> return_type_of(std::string_view name, std::string_view fqn) const;

  /// Records that `name` was imported from `module`; it replaces earlier imports of the name for
  /// every lookup made after this call.
  void register_import(std::string_view name, std::string_view module);

  /// Records an import at an explicit point of the registration order: lookups "before" an
  /// order (`resolve_before`) see only imports registered at smaller orders.
  void register_import_at(std::string_view name, std::string_view module, uint64_t order);
  /// The order the next `register_import` would take; orders grow and are never reused.
  uint64_t next_order() const { return next_order_; }
  /// Moves the next order forward to at least `order`.
  void reserve_orders(uint64_t order);

  /// The target of a plain call `name` made in a file with `stem`: the first registered FQN that
  /// begins with `stem` "::" (else the list's first); else, when the name was imported, the
  /// module's last "/" piece without leading dots (the whole module when that is empty), "::" and
  /// the name; else the name itself. Sees every import registered so far.
  std::string resolve(std::string_view name, std::string_view stem) const;
  /// Like `resolve`, seeing only the imports registered at orders below `order`.
  std::string resolve_before(std::string_view name, std::string_view stem, uint64_t order) const;

  /// The FQNs registered under `name`, in registration order; null when none.
  const std::vector<RegisteredSymbol>* symbols_of(std::string_view name) const;
  /// The newest module registered for `name`.
  std::optional<std::string_view> import_of(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  template <class V>
  using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  std::optional<std::string_view> import_before(std::string_view name, uint64_t order) const;

  Map<std::vector<RegisteredSymbol>> symbols_;
  /// Per name, (order, module) in increasing order.
  Map<std::vector<std::pair<uint64_t, std::string>>> imports_;
  uint64_t next_order_ = 0;
};

}  // namespace tw
