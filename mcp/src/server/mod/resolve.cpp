#include "tw/mcp/resolve.h"

#include "tw/mcp/server.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace tw::mcp {
namespace {

// Matches beyond these ten are only counted, in `unlisted`.
constexpr size_t kListedOthers = 10;

// The FQN is `tail` or ends with "::" + `tail`.
bool ends_at_segment(std::string_view fqn, std::string_view tail) {
  if (!fqn.ends_with(tail)) return false;
  // The "::" check keeps segments whole: "b::f" matches "a::b::f" but not "ab::f", because "a"
  // does not end with "::".
  return fqn.size() == tail.size() || fqn.substr(0, fqn.size() - tail.size()).ends_with("::");
}

// The text's segments, "." read as "::"; none when a segment is empty ("a..b", ".x", "x::").
std::optional<std::vector<std::string>> segments_of(std::string_view name) {
  // "." and "::" may be mixed: "a.b::c" becomes "a::b::c".
  std::string text;
  for (const char c : name) {
    if (c == '.') {
      text += "::";
    } else {
      text += c;
    }
  }
  std::vector<std::string> segments;
  for (size_t at = 0;;) {
    const size_t colons = text.find("::", at);
    // With no further "::", `npos` as the length takes the rest of the text.
    segments.push_back(text.substr(at, colons == std::string::npos ? colons : colons - at));
    // ".x" gives a first segment "" and "x." gives a last one, so both yield no segments.
    if (segments.back().empty()) return std::nullopt;
    if (colons == std::string::npos) break;
    at = colons + 2;
  }
  return segments;
}

std::string joined(const std::vector<std::string>& parts, size_t from, size_t to,
                   std::string_view separator) {
  std::string text;
  for (size_t i = from; i < to; ++i) {
    if (i > from) text += separator;
    text += parts[i];
  }
  return text;
}

// The first of the FQNs in byte order, the next ones listed as others.
std::optional<Resolution> first_of(std::vector<std::string_view> fqns) {
  if (fqns.empty()) return std::nullopt;
  // Duplicates collapse after sorting: {"b::f", "a::f", "a::f"} gives fqn "a::f" and others
  // {"b::f"}.
  std::sort(fqns.begin(), fqns.end());
  fqns.erase(std::unique(fqns.begin(), fqns.end()), fqns.end());
  Resolution resolution{std::string(fqns.front()), {}, 0};
  for (size_t i = 1; i < fqns.size(); ++i) {
    if (resolution.others.size() < kListedOthers) {
      resolution.others.emplace_back(fqns[i]);
    } else {
      ++resolution.unlisted;
    }
  }
  return resolution;
}

// A name with two or more segments, matched by its last segment's symbols.
std::optional<Resolution> qualified(const CodeGraph& graph, const SymbolTable& symbols,
                                    const std::vector<std::string>& segments) {
  const std::string name = joined(segments, 0, segments.size(), "::");
  // The joined form is tried whole first: "a.b" is looked up as "a::b".
  if (graph.node_index(name)) return Resolution{name, {}, 0};
  std::vector<std::string_view> candidates;
  // Only nodes the name index gives for the last segment are considered; every later pass filters
  // this same list.
  for (const NodeId node : graph.name_index(segments.back())) {
    candidates.push_back(graph.fqn_of(node));
  }
  const auto matching = [&](const auto& accepts) {
    std::vector<std::string_view> found;
    for (const std::string_view fqn : candidates) {
      if (accepts(fqn)) found.push_back(fqn);
    }
    return first_of(std::move(found));
  };
  if (auto found = matching([&](std::string_view fqn) { return ends_at_segment(fqn, name); })) {
    return found;
  }
  // Leading segments as a module path: json.Marshal, java.util.HashMap.resize.
  for (size_t split = 1; split < segments.size(); ++split) {
    // For {java, util, HashMap, resize}, split 1 tries module "java" with tail
    // "util::HashMap::resize", and split 2 tries module "java/util" with tail "HashMap::resize".
    // The shortest module path that matches wins.
    const std::string module = joined(segments, 0, split, "/");
    const std::string tail = joined(segments, split, segments.size(), "::");
    auto found = matching([&](std::string_view fqn) {
      // A candidate with no symbol row has no file path and is skipped.
      const Symbol* symbol = symbols.find(fqn);
      return symbol != nullptr && ends_at_segment(fqn, tail) &&
             lies_in_module(symbol->file_path, module);
    });
    if (found) return found;
  }
  // What a call written this way would be tied to (an owner type defined beside the symbol).
  const FQN edge_end = graph.resolve_fqn(name, /*source_path=*/"");
  if (graph.node_index(edge_end.text)) return Resolution{edge_end.text, {}, 0};
  return std::nullopt;
}

// The FQNs that contain the text: those ending with "::" and the text first.
std::optional<Resolution> containing(const CodeGraph& graph, std::string_view name) {
  std::vector<std::string_view> ending;
  std::vector<std::string_view> inside;
  const std::string suffix = fmt::format("::{}", name);
  // Scans every node, so the cost grows with the graph; only reached when exact and qualified
  // matching found nothing.
  for (NodeId node = 0; node < graph.node_count(); ++node) {
    if (!graph.is_indexed(node)) continue;
    const std::string_view fqn = graph.fqn_of(node);
    if (fqn.find(name) == std::string_view::npos) continue;
    (fqn.ends_with(suffix) ? ending : inside).push_back(fqn);
  }
  // "inside" is used only when no FQN ends with "::name". For "foo", "a::foo" wins over
  // "a::foobar".
  return first_of(ending.empty() ? std::move(inside) : std::move(ending));
}

}  // namespace

std::optional<Resolution> resolve_name(const CodeGraph& graph, const SymbolTable& symbols,
                                       std::string_view name) {
  // The empty text is inside every name: it names nothing.
  if (name.empty()) return std::nullopt;
  // An exact FQN is taken alone, even when other FQNs contain the same text.
  if (graph.node_index(name)) return Resolution{std::string(name), {}, 0};
  if (name.find('.') != std::string_view::npos || name.find("::") != std::string_view::npos) {
    const std::optional<std::vector<std::string>> segments = segments_of(name);
    // A single segment, or text that `segments_of` rejects, falls through to the substring search.
    if (segments && segments->size() > 1) {
      if (auto found = qualified(graph, symbols, *segments)) return found;
    }
  }
  return containing(graph, name);
}

std::string choice_note(std::string_view name, const Resolution& resolution) {
  // A unique match needs no note.
  if (resolution.others.empty()) return {};
  std::string also;
  for (const std::string& other : resolution.others) {
    if (!also.empty()) also += ", ";
    also += fmt::format("`{}`", other);
  }
  if (resolution.unlisted > 0) also += fmt::format(" and {} more", resolution.unlisted);
  // The count includes the chosen FQN: ten listed others plus 3 unlisted reads "matches 14
  // symbols".
  return fmt::format("`{}` matches {} symbols: took `{}`; also {}.", name,
                     1 + resolution.others.size() + resolution.unlisted, resolution.fqn, also);
}

Result<Resolution, std::string> McpServer::resolve_symbol_choice(std::string_view name) const {
  std::optional<Resolution> found = resolve_name(graph_, symbols(), name);
  if (!found) return fail(fmt::format("Symbol '{}' not found. Try a more specific name.", name));
  return std::move(*found);
}

Result<std::string, std::string> McpServer::resolve_symbol(std::string_view name) const {
  auto found = resolve_symbol_choice(name);
  if (!found) return fail(found.error());
  // Callers that need only the FQN lose the list of other matches here.
  return std::move(found->fqn);
}

}  // namespace tw::mcp
