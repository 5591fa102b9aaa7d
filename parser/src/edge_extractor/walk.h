// The state of one file's edge walk, which the rules of the walk read and add to: the frames from
// the root to the node, the scopes they opened, the declared types and the edges made so far. One
// walk per file; it lives on the thread that walks the file.
#pragma once

#include "edge_extractor/pending.h"
#include "edge_extractor/receivers.h"
#include "syntax/kind_table.h"
#include <tree_sitter/api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tw::edge_extractor {

struct Frame {
  TSNode node;
  size_t scope = 0;  // index into Walk::scopes; 0 is file level
  bool scope_is_impl = false;
  size_t child_scope = 0;
  bool child_scope_is_impl = false;
};

struct Walk {
  std::string_view content;
  std::string_view path;
  std::string_view stem;
  Language language;
  const syntax::KindTable& kinds;
  const FileSymbols& own;
  ImportMap imports = {};
  // Imports are not read below a node at this depth (an unreadable TypeScript import).
  size_t imports_blocked_below = SIZE_MAX;
  std::vector<std::optional<std::string>> scopes{std::nullopt};
  // Per scope, the type whose members it holds: the scope itself for a type, a method's owner
  // for a method defined outside its type; none for other scopes.
  std::vector<std::optional<std::string>> owners{std::nullopt};
  // Per scope, whether its owner is an object rather than a type: the object a script's function
  // is bound to a member of (obj.y = function () {}, { y: function () {} }), which `this` is.
  std::vector<char> objects{0};
  // Per scope, the names of the bases a type scope names (Python, Java and C++ classes).
  std::vector<std::vector<std::string>> bases{{}};
  std::vector<Frame> frames = {};
  std::vector<PendingEdge> out = {};
  DeclaredTypes declared = {};
  // Calls on a receiver (`x.m()`): the edge's position in `out` and the scope of the call.
  std::vector<std::pair<size_t, size_t>> receiver_calls = {};
  // Calls on the result of a call (`p.tokens().advance()`): the edge's position in `out`, the
  // scope of the call, the inner call's callee text and the member called on its result.
  struct Chained {
    size_t at;
    size_t scope;
    std::string inner;
    std::string member;
  };
  std::vector<Chained> chained_calls = {};
  // Calls on a field of a receiver (`self.buf.grow()`) or on a C++ pointer (`p->get()`): the
  // edge's position in `out`, the scope of the call, the receiver and its fields as written
  // (`self.buf`) and the member called.
  std::vector<Chained> field_calls = {};
  // Per Go package the file imports (by its import path), the one record its typed receivers'
  // edges share.
  std::unordered_map<std::string_view, std::shared_ptr<const ReturnedCall>> packages = {};
  // Per function (by byte range), the names it binds to values (`calls_a_value`).
  std::unordered_map<uint64_t, std::vector<std::string>> value_names = {};
  // A script's names bound to values at its top level, read on first use, and those bound to
  // what a file of the tree exports, with the module's short name.
  std::optional<std::vector<std::string>> file_values = std::nullopt;
  ImportMap required = {};
  // Bytes of callee text that calls may still keep (see kCalleeTextPerByte).
  size_t callee_text_left = 0;
  bool content_is_utf8 = false;

  const std::optional<std::string>& scope_of(const Frame& f) const { return scopes[f.scope]; }
  TSNode parent_of(size_t depth) const { return depth == 0 ? TSNode{} : frames[depth - 1].node; }
};

/// A byte range as one key (start << 32 | end), as `FunctionScopes` keys the symbols.
inline uint64_t range_key(uint32_t start, uint32_t end) {
  return (static_cast<uint64_t>(start) << 32) | end;
}
inline uint64_t range_key(TSNode node) {
  return range_key(ts_node_start_byte(node), ts_node_end_byte(node));
}

}  // namespace tw::edge_extractor
