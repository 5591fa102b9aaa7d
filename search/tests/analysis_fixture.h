// Test helpers of the analyses: symbol records from the few fields a case sets.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/symbol_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tw::analysis_testing {

// Defaults describe a plain, unexported function in src/a.rs with body hash "h" and zero rows and
// counts, so a case sets only the fields it tests.
struct NodeSpec {
  std::string fqn = {};
  NodeKind kind = NodeKind::Function;
  std::string_view file = "src/a.rs";
  std::string signature = {};
  std::optional<std::string> returns = std::nullopt;
  /// One parameter per entry, with this type annotation (none for std::nullopt).
  std::vector<std::optional<std::string>> params = {};
  bool exported = false;
  std::optional<std::string> doc = std::nullopt;
  uint32_t start_row = 0;
  uint32_t end_row = 0;
  std::string_view body_hash = "h";
  uint32_t line_count = 0;
  uint32_t complexity = 0;
};

// Copies the spec into a CodeNode. The name is the text after the last "::", so "a::B::run" gives
// "run"; an FQN without "::" is its own name.
inline CodeNode make(const NodeSpec& spec) {
  CodeNode node;
  node.fqn = FQN(spec.fqn);
  const size_t colons = spec.fqn.rfind("::");
  node.name =
      std::string(colons == std::string_view::npos ? spec.fqn : spec.fqn.substr(colons + 2));
  node.kind = spec.kind;
  node.file_path = std::string(spec.file);
  node.signature = spec.signature;
  node.return_type = spec.returns;
  for (size_t i = 0; i < spec.params.size(); ++i) {
    // Parameters are named p0, p1, ... in spec order, with the spec's type and the third field
    // left empty.
    node.params.push_back({"p" + std::to_string(i), spec.params[i], std::nullopt});
  }
  node.is_exported = spec.exported;
  node.docstring = spec.doc;
  node.span.start_row = spec.start_row;
  node.span.end_row = spec.end_row;
  node.body_hash = std::string(spec.body_hash);
  node.line_count = spec.line_count;
  node.complexity = spec.complexity;
  return node;
}

/// A table of one record, for the functions that take one symbol.
inline SymbolTable table_of(const CodeNode& node) { return SymbolTable::from_records({node}); }

// By default this is a Calls edge recorded in src/a.rs, matching NodeSpec's default file.
inline CodeEdge edge(std::string_view source, std::string_view target,
                     EdgeKind kind = EdgeKind::Calls, std::string_view file = "src/a.rs") {
  CodeEdge result;
  result.source = FQN(source);
  result.target = FQN(target);
  result.kind = kind;
  result.file_path = std::string(file);
  return result;
}

// Takes any range of records and chooses per element type at compile time: it follows pointers,
// reads fqn.text when the FQN has a text member, or otherwise converts fqn straight to a string.
template <class Records>
std::vector<std::string> fqns_of(const Records& records) {
  std::vector<std::string> result;
  for (const auto& record : records) {
    if constexpr (std::is_pointer_v<std::decay_t<decltype(record)>>) {
      result.emplace_back(record->fqn);
    } else if constexpr (requires { record.fqn.text; }) {
      result.push_back(record.fqn.text);
    } else {
      result.emplace_back(record.fqn);
    }
  }
  return result;
}

}  // namespace tw::analysis_testing
