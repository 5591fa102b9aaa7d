// The symbol table of one parse run: short names to the qualified names registered under them,
// and imported names to the modules they came from. Filled by the parse run's first pass (and an
// optional seed), read by edge extraction. Not synchronised: mutate from one thread; concurrent
// const lookups are safe.
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"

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
  /// The defining file's number in the table's file list; kNoFile when not told.
  uint32_t file = UINT32_MAX;
  /// A method, or a function kept as a property of a value (`res.send = function send() {}`):
  /// reached through its owner, never by a bare call from another scope.
  bool member = false;
};

/// Where a symbol is registered from: its file and whether it is a member of something.
struct SymbolOrigin {
  std::string_view path;
  bool member = false;
};

/// Whether a symbol is reached only through its owner: a method, or (outside C and C++, where a
/// namespace holds free functions) anything nested below the file's top level, such as a function
/// stored as an object's property.
bool is_member_symbol(NodeKind kind, std::string_view fqn, std::optional<Language> language);

class ParseSymbolTable {
 public:
  /// Appends `fqn` to the list of `name` (duplicates kept, registration order), with the symbol's
  /// declared return type when it has one.
  void register_symbol(std::string_view name, std::string_view fqn,
                       std::string_view return_type = {});
  /// The same, with the file that defines the symbol and whether it is a member.
  void register_symbol(std::string_view name, std::string_view fqn, std::string_view return_type,
                       SymbolOrigin origin);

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

  /// The target of a call `name()` written without an owner in the file `path`, among the
  /// symbols registered under the name that are no members: the first in the same file, else in
  /// the same folder, else (`imported_from`, the module the file imports the name from) the
  /// module's short name "::" the name, else, with `link_wide` (C and C++), the only one of the
  /// whole table. None when the name has candidates but none of these; the name itself when it
  /// has none.
  std::optional<std::string> resolve_call(std::string_view name, std::string_view path,
                                          std::optional<std::string_view> imported_from,
                                          bool link_wide) const;
  /// The first symbol registered under `name` that is no member and lies in the file `path`,
  /// else the first in its folder (its package, in Go). Null when none.
  const RegisteredSymbol* package_function(std::string_view name, std::string_view path) const;
  /// The first symbol registered under `name` in the Go package that `import_path` names: in a
  /// folder that is the path, or that ends with it or that it ends with at a "/" (a module
  /// path's packages lie in the tree below the module's root). `members` admits methods too.
  /// Null when none.
  const RegisteredSymbol* in_package(std::string_view name, std::string_view import_path,
                                     bool members) const;
  /// The symbol a type name used in the file `path` names: the first registered in the same file,
  /// else in the same folder, else (unless `package_only`) the first registered. Null when none.
  const RegisteredSymbol* resolve_type(std::string_view name, std::string_view path,
                                       bool package_only) const;
  /// The method `member` of the type `type` (a registered symbol): `type`'s FQN "::" member when
  /// registered, else a member of that name whose FQN ends in the type's name "::" member, defined
  /// in the type's folder (a Go method lies in any file of its package). Null when none.
  const RegisteredSymbol* member_of(const RegisteredSymbol& type, std::string_view member) const;
  /// The path of a registered symbol's file; empty when not told.
  std::string_view path_of(const RegisteredSymbol& symbol) const;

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

  uint32_t file_number(std::string_view path);
  /// Whether the registered symbol lies in the file `path`, or in its folder.
  bool in_file(const RegisteredSymbol& symbol, std::string_view path) const;
  bool in_folder(const RegisteredSymbol& symbol, std::string_view path) const;

  Map<std::vector<RegisteredSymbol>> symbols_;
  std::vector<std::string> files_;
  Map<uint32_t> file_numbers_;
  /// Per name, (order, module) in increasing order.
  Map<std::vector<std::pair<uint64_t, std::string>>> imports_;
  uint64_t next_order_ = 0;
};

}  // namespace tw
