// The records and enumerations of the index: symbols (`CodeNode`), relations (`CodeEdge`), files
// (`FileEntry`) and the text forms of their kinds. Plain values, copied deeply, moved by value.
#pragma once

#include "tw/core/language.h"

#include <compare>
#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

/// A fully qualified symbol name; compared and hashed as its text.
struct FQN {
  std::string text;

  FQN() = default;
  explicit FQN(std::string value) : text(std::move(value)) {}
  explicit FQN(std::string_view value) : text(value) {}
  explicit FQN(const char* value) : text(value) {}

  const std::string& str() const { return text; }
  friend bool operator==(const FQN&, const FQN&) = default;
  friend auto operator<=>(const FQN&, const FQN&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const FQN& fqn) { return os << fqn.text; }

/// The stem that qualified names of a file start with: the last path component without its last
/// extension (".eslintrc" stays whole), or "unknown" for an empty component or invalid UTF-8.
std::string fqn_stem(std::string_view path);

/// The last segment of a qualified name: what follows its last "::", or the whole name without
/// one ("app::Cart::total" gives "total").
inline std::string_view fqn_last_segment(std::string_view fqn) {
  const size_t colons = fqn.rfind("::");
  return colons == std::string_view::npos ? fqn : fqn.substr(colons + 2);
}

/// A stretch of a file (a symbol's or a relation's); rows and columns count from 0, columns in
/// bytes.
struct Span {
  uint32_t start_byte = 0;
  uint32_t end_byte = 0;
  uint32_t start_row = 0;
  uint32_t start_col = 0;
  uint32_t end_row = 0;
  uint32_t end_col = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Parameter {
  std::string name;
  std::optional<std::string> type_annotation;
  std::optional<std::string> default_value;
  friend bool operator==(const Parameter&, const Parameter&) = default;
};

enum class NodeKind {
  Function,
  Method,
  Class,
  Struct,
  Interface,
  Trait,
  TypeAlias,
  Enum,
  EnumVariant,
  Constant,
  Variable,
  Module,
  Import,
};

enum class EdgeKind { Calls, Imports, Inherits, Implements, TypeReference, Contains, Overrides };

enum class Intent { Explore, Debug, Modify, Refactor, Review };

enum class SkeletonDetail { Minimal, Standard, Detailed, Semantic };

struct CodeNode {
  int64_t id = 0;
  FQN fqn;
  NodeKind kind = NodeKind::Function;
  std::string name;
  std::string file_path;
  std::string signature;
  std::optional<std::string> docstring;
  std::string body_hash;
  Span span;
  std::optional<std::string> parent_fqn;
  bool is_exported = false;
  std::optional<std::string> return_type;
  std::vector<Parameter> params;
  Language language = Language::TypeScript;
  uint32_t line_count = 0;
  uint32_t complexity = 0;
  std::optional<std::string> layer;
  friend bool operator==(const CodeNode&, const CodeNode&) = default;
};

/// The rows a span covers, both ends counted; 1 when `end_row` comes before `start_row`.
inline uint64_t spanned_rows(uint32_t start_row, uint32_t end_row) {
  return end_row >= start_row ? uint64_t{end_row} - start_row + 1 : 1;
}
/// The rows a span covers, as above.
inline uint64_t spanned_rows(const Span& span) {
  return spanned_rows(span.start_row, span.end_row);
}

struct CodeEdge {
  FQN source;
  FQN target;
  EdgeKind kind = EdgeKind::Calls;
  std::string file_path;
  std::optional<Span> span;
  friend bool operator==(const CodeEdge&, const CodeEdge&) = default;
};

struct FileEntry {
  int64_t id = 0;
  int64_t repo_id = 0;
  std::string path;
  std::string blake3_hash;
  Language language = Language::TypeScript;
  uint64_t byte_size = 0;
  uint32_t line_count = 0;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

/// Stored texts: "function", "calls", ... The parse functions accept exactly these texts.
std::string_view to_string(NodeKind kind);
std::string_view to_string(EdgeKind kind);
std::optional<NodeKind> parse_node_kind(std::string_view text);
std::optional<EdgeKind> parse_edge_kind(std::string_view text);

/// "Explore", "Debug", "Modify", "Refactor", "Review".
std::string_view to_string(Intent intent);

/// "minimal", "standard", "detailed", "semantic".
std::string_view to_string(SkeletonDetail detail);
/// "Minimal", "Standard", "Detailed", "Semantic".
std::string_view debug_name(SkeletonDetail detail);
std::optional<SkeletonDetail> parse_skeleton_detail(std::string_view text);
/// The error text for a word that names no level: "unknown variant `x`, expected one of ...".
std::string unknown_skeleton_detail_message(std::string_view word);

}  // namespace tw

template <>
struct std::hash<tw::FQN> {
  size_t operator()(const tw::FQN& fqn) const noexcept {
    return std::hash<std::string>{}(fqn.text);
  }
};

/// An FQN formats as its text and ignores width and alignment.
template <>
struct fmt::formatter<tw::FQN> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  template <class Ctx>
  auto format(const tw::FQN& fqn, Ctx& ctx) const {
    return fmt::format_to(ctx.out(), "{}", fqn.text);
  }
};
