// Edge extraction in two steps, so that files can be walked in parallel before the run's symbol
// table is complete: `collect_file_edges` walks a tree and keeps each edge with what its target
// still needs from the table; `resolve_edges` finishes them once the table is complete.
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"
#include "tw/parser/symbol_table.h"

#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::edge_extractor {

/// Local name to module text; among several imports of a name the last one in the walk wins.
using ImportMap = std::unordered_map<std::string, std::string>;

/// What an edge's target still needs from the symbol table.
enum class Pending : uint8_t {
  None,            // the target is final
  ImportedMember,  // `key`.`member` as MemberOfSymbol, unless the file imports key (walk-local)
  ImportedBase,    // `key` as BaseType, unless the file imports key (walk-local)
  MemberOfSymbol,  // `key`.`member`: first FQN registered under key, "::", member; else key.member
  // `ParseSymbolTable::resolve_call` of key; `member` holds the module the file imports key
  // from, if it does
  PlainName,
  BaseType,  // first FQN registered under key (key when the list is empty); else key
  // `key`.`member` where key holds what the call `returned` names returns: the declared
  // return type's name, "::", member; as MemberOfSymbol when that type is unknown
  ReturnedMember,
  // JavaScript and TypeScript `key`.`member`: as MemberOfSymbol when that names a symbol, else
  // key::member (a property set on a value elsewhere: mixin(app, proto); app.init())
  MemberOfValue,
};

/// ReturnedMember: the call whose result the receiver holds. MemberOfSymbol: only `package`, for
/// a receiver whose Go type another package declares.
struct ReturnedCall {
  std::string name;   // the called function or method
  std::string owner;  // the type owning the method; empty for a function
  // The import path of the Go package the function or type lies in; empty when it is the
  // caller's own or not told.
  std::string package;
};

/// Every edge of every file waits as one of these until all files are parsed: what only a few
/// edges need is kept out of line.
struct PendingEdge {
  CodeEdge edge;
  Pending pending = Pending::None;
  /// MemberOfSymbol: `key` is the declared type of the receiver, not the receiver itself.
  bool typed_receiver = false;
  /// PlainName: the name is one of the language's builtins, called only when the caller's file
  /// imports it or its package defines it.
  bool builtin_name = false;
  /// For a final call on the object itself (`self.m()`, `this->m()`): "self" or "this".
  std::string key;
  std::string member;
  /// Set for ReturnedMember, and for MemberOfSymbol on a type of another Go package; shared by
  /// the copies of the edge.
  std::shared_ptr<const ReturnedCall> returned;
};

struct FileEdges {
  std::vector<PendingEdge> edges;
  /// The file's imports as (name, module), one per distinct name, sorted by name.
  std::vector<std::pair<std::string, std::string>> imports;
};

/// Fills `imports` from every import of the file (the whole tree, in pre-order).
void collect_imports(TSNode node, std::string_view content, ImportMap& imports, Language language);

/// Adds the entries of one import node of the file's language to `imports`. Returns false when
/// the walk must not look for imports below the node (a TypeScript import whose text is not
/// valid UTF-8).
bool read_import(TSNode node, std::string_view content, ImportMap& imports, Language language);

/// The names an "import_statement" brings in: every identifier below it, trimmed, except
/// "import", "from" and "type".
std::vector<std::string> extract_imported_names(TSNode node, std::string_view content);

/// The scope a function symbol opens, and the type that owns it when it is a method.
struct FunctionScope {
  std::string fqn;
  std::optional<std::string> owner;
};

/// Scopes taken from the symbols a file made, keyed by the symbol's byte range (start << 32 |
/// end): a C++ function definition opens the scope of its node, which for a definition outside
/// its class (void A::run() {}) is the class's method; a TypeScript or JavaScript function value
/// opens the scope of the symbol its binding made.
using FunctionScopes = std::unordered_map<uint64_t, FunctionScope>;

/// What a file's own symbols tell its edge walk: the C++ function scopes, every symbol by its
/// byte range, and every qualified name the file defines (a call on the object itself reaches a
/// method of its type or of a base the file defines).
struct FileSymbols {
  FunctionScopes functions;
  std::unordered_set<std::string> fqns;
  /// Every symbol's qualified name by its byte range (the first symbol of a range).
  std::unordered_map<uint64_t, std::string> symbols;
};

/// The file symbols of a file's nodes.
FileSymbols file_symbols(const std::vector<CodeNode>& nodes, Language language);

/// Walks the file once, collecting its imports on the way; needs nothing from the symbol table.
/// The returned edges are pending only on the table (MemberOfSymbol, PlainName, BaseType).
FileEdges collect_file_edges(const TSTree* tree, std::string_view content, std::string_view path,
                             std::string_view stem, Language language,
                             const FileSymbols& symbols = {});

/// The final edges of the file `path`, seeing the imports registered below `order` (the file's
/// own position). A call that names symbols of which it can reach none makes no edge.
std::vector<CodeEdge> resolve_edges(std::vector<PendingEdge> edges, const ParseSymbolTable& symbols,
                                    std::string_view stem, std::string_view path, Language language,
                                    uint64_t order);

}  // namespace tw::edge_extractor
