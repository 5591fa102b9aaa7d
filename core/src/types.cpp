/*
 * Maps the core enums to and from their texts by position in constant tables, and derives a symbol
 * stem from a file path. to_string and debug_name index a table with the enum's value, and the
 * parse functions search the same table for an exact match, so each table's order must follow its
 * enum's declaration order.
 */
#include "tw/core/types.h"

#include "tw/core/text.h"

namespace tw {

namespace {

constexpr std::string_view kNodeKindTexts[] = {
    "function", "method",       "class",    "struct",   "interface", "trait", "type_alias",
    "enum",     "enum_variant", "constant", "variable", "module",    "import"};
constexpr std::string_view kEdgeKindTexts[] = {
    "calls", "imports", "inherits", "implements", "type_reference", "contains", "overrides"};
constexpr std::string_view kIntentNames[] = {"Explore", "Debug", "Modify", "Refactor", "Review"};
constexpr std::string_view kDetailTexts[] = {"minimal", "standard", "detailed", "semantic"};
constexpr std::string_view kDetailNames[] = {"Minimal", "Standard", "Detailed", "Semantic"};

// Linear, case-sensitive search; the matching index is cast back to the enum, and no match gives
// nullopt.
template <class Enum, size_t N>
std::optional<Enum> parse_from(const std::string_view (&texts)[N], std::string_view text) {
  for (size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

// Takes the last path component and drops its final extension: src/app/main.rs gives main,
// a.tar.gz gives a.tar, and .bashrc stays whole because its only dot leads; empty, dot, dot-dot
// and invalid UTF-8 stems give unknown.
std::string fqn_stem(std::string_view path) {
  std::string_view name = text::last_path_component(path);
  if (name.empty() || name == "." || name == "..") return "unknown";
  size_t dot = name.rfind('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return std::string(stem);
}

std::string_view to_string(NodeKind kind) { return kNodeKindTexts[static_cast<size_t>(kind)]; }
std::string_view to_string(EdgeKind kind) { return kEdgeKindTexts[static_cast<size_t>(kind)]; }
std::string_view to_string(Intent intent) { return kIntentNames[static_cast<size_t>(intent)]; }
std::string_view to_string(SkeletonDetail detail) {
  return kDetailTexts[static_cast<size_t>(detail)];
}
std::string_view debug_name(SkeletonDetail detail) {
  return kDetailNames[static_cast<size_t>(detail)];
}

std::optional<NodeKind> parse_node_kind(std::string_view text) {
  return parse_from<NodeKind>(kNodeKindTexts, text);
}
std::optional<EdgeKind> parse_edge_kind(std::string_view text) {
  return parse_from<EdgeKind>(kEdgeKindTexts, text);
}
std::optional<SkeletonDetail> parse_skeleton_detail(std::string_view text) {
  return parse_from<SkeletonDetail>(kDetailTexts, text);
}

std::string unknown_skeleton_detail_message(std::string_view word) {
  return "unknown variant `" + std::string(word) +
         "`, expected one of `minimal`, `standard`, `detailed`, `semantic`";
}

}  // namespace tw
