#include "tw/graph/name_resolution.h"

#include "tw/core/language.h"
#include "tw/core/try.h"

#include "graph/resolve.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>
#include <unordered_set>
#include <vector>

namespace tw::name_resolution {
namespace {

constexpr size_t kListedOthers = 10;

// The FQN is `tail` itself or ends with "::" + `tail`: the rest of a text whose leading parts
// name a module may be a whole FQN ("helpers::parse" of utils.helpers.parse).
bool is_or_ends_at_segment(std::string_view fqn, std::string_view tail) {
  return fqn == tail || graph_detail::ends_at_segment(fqn, tail);
}

// The text's segments, "." read as "::"; none when a segment is empty ("a..b", ".x", "x::").
std::optional<std::vector<std::string>> segments_of(std::string_view name) {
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
    segments.push_back(text.substr(at, colons == std::string::npos ? colons : colons - at));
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

// How central a symbol is: its PageRank, then its number of incoming edges.
std::pair<double, uint32_t> centrality(const CodeGraph& graph, std::string_view fqn) {
  const std::optional<NodeId> node = graph.node_index(fqn);
  if (!node) return {0.0, 0};
  const double rank = *node < graph.pagerank.size() ? graph.pagerank[*node] : 0.0;
  return {rank, graph.digraph.in_degree(*node)};
}

// The most central of the FQNs (the first in byte order among equals), the others listed in byte
// order.
std::optional<Resolution> first_of(const CodeGraph& graph, std::vector<std::string_view> fqns) {
  if (fqns.empty()) return std::nullopt;
  std::sort(fqns.begin(), fqns.end());
  fqns.erase(std::unique(fqns.begin(), fqns.end()), fqns.end());
  size_t best = 0;
  std::pair<double, uint32_t> best_rank = centrality(graph, fqns[0]);
  for (size_t i = 1; i < fqns.size(); ++i) {
    const std::pair<double, uint32_t> rank = centrality(graph, fqns[i]);
    if (rank > best_rank) {
      best = i;
      best_rank = rank;
    }
  }
  Resolution resolution{std::string(fqns[best]), {}, 0};
  for (size_t i = 0; i < fqns.size(); ++i) {
    if (i == best) continue;
    if (resolution.others.size() < kListedOthers) {
      resolution.others.emplace_back(fqns[i]);
    } else {
      ++resolution.unlisted;
    }
  }
  return resolution;
}

size_t segment_count(std::string_view fqn) {
  size_t count = 1;
  for (size_t at = fqn.find("::"); at != std::string_view::npos; at = fqn.find("::", at + 2)) {
    ++count;
  }
  return count;
}

// A name with two or more segments, matched by its last segment's symbols.
std::optional<Resolution> qualified(const CodeGraph& graph, const SymbolTable& symbols,
                                    const std::vector<std::string>& segments, bool dotted) {
  const std::string name = joined(segments, 0, segments.size(), "::");
  std::vector<std::string_view> candidates;
  for (const NodeId node : graph.name_index(segments.back())) {
    candidates.push_back(graph.fqn_of(node));
  }
  const auto matching = [&](const auto& accepts) {
    std::vector<std::string_view> found;
    for (const std::string_view fqn : candidates) {
      if (accepts(fqn)) found.push_back(fqn);
    }
    return first_of(graph, std::move(found));
  };
  // Leading segments as a module path: json.Marshal, java.util.HashMap.resize. A symbol at the
  // top of a file in the module's folder first (a package written as its language writes it:
  // runtime/print.go before a stub runtime.go), then one in a file named after the module, a
  // symbol at the top of its file before a member of the same name (http.PostForm before
  // Client.PostForm).
  const auto in_module = [&](bool folder, bool top) -> std::optional<Resolution> {
    for (size_t split = 1; split < segments.size(); ++split) {
      const std::string module = joined(segments, 0, split, "/");
      const std::string tail = joined(segments, split, segments.size(), "::");
      const size_t tail_segments = segments.size() - split;
      auto found = matching([&](std::string_view fqn) {
        const Symbol* symbol = symbols.find(fqn);
        if (symbol == nullptr || !is_or_ends_at_segment(fqn, tail)) return false;
        if (top && segment_count(fqn) != tail_segments + 1) return false;
        return folder ? graph_detail::in_module_folder(symbol->file_path, module)
                      : lies_in_module(symbol->file_path, module);
      });
      if (found) return found;
    }
    return std::nullopt;
  };
  if (dotted) {
    if (auto found = in_module(/*folder=*/true, /*top=*/true)) return found;
  }
  if (graph.node_index(name)) return Resolution{name, {}, 0};
  // The FQN equal to the whole name was taken above.
  if (auto found = matching(
          [&](std::string_view fqn) { return graph_detail::ends_at_segment(fqn, name); })) {
    return found;
  }
  for (const bool folder : {true, false}) {
    for (const bool top : {true, false}) {
      if (dotted && folder && top) continue;  // tried first, above
      if (auto found = in_module(folder, top)) return found;
    }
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
  for (NodeId node = 0; node < graph.node_count(); ++node) {
    if (!graph.is_indexed(node)) continue;
    const std::string_view fqn = graph.fqn_of(node);
    if (fqn.find(name) == std::string_view::npos) continue;
    (fqn.ends_with(suffix) ? ending : inside).push_back(fqn);
  }
  return first_of(graph, ending.empty() ? std::move(inside) : std::move(ending));
}

}  // namespace

namespace {

// The rule's steps up to the qualified names: the FQN itself, then a qualified text.
std::optional<Resolution> exact_or_qualified(const CodeGraph& graph, const SymbolTable& symbols,
                                             std::string_view name) {
  if (graph.node_index(name)) return Resolution{std::string(name), {}, 0};
  if (name.find('.') != std::string_view::npos || name.find("::") != std::string_view::npos) {
    const std::optional<std::vector<std::string>> segments = segments_of(name);
    if (segments && segments->size() > 1) {
      const bool dotted = name.find('.') != std::string_view::npos;
      if (auto found = qualified(graph, symbols, *segments, dotted)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Resolution> resolve_name(const CodeGraph& graph, const SymbolTable& symbols,
                                       std::string_view name) {
  // The empty text is inside every name: it names nothing.
  if (name.empty()) return std::nullopt;
  if (auto found = exact_or_qualified(graph, symbols, name)) return found;
  return containing(graph, name);
}

namespace {

constexpr size_t kMaxNamedTokens = 32;

bool is_name_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The token without generic arguments ("RefCell<T>::borrow_mut"), without the brackets of a Go
// method's receiver ("bufio.(*Reader).ReadSlice") and without what follows its first remaining
// "(" (a call's arguments).
std::string bare_token(std::string_view token) {
  std::string text;
  int depth = 0;
  for (const char c : token) {
    if (c == '<') {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      text += c;
    }
  }
  for (size_t at = text.find("(*"); at != std::string::npos; at = text.find("(*", at)) {
    const size_t close = text.find(')', at);
    if (close == std::string::npos) break;
    text.erase(close, 1);
    text.erase(at, 2);
  }
  if (const size_t paren = text.find('('); paren != std::string::npos) text.resize(paren);
  return text;
}

// Extensions of file names, which are written with a dot as qualified names are.
bool is_file_name(std::string_view last) {
  static constexpr std::array<std::string_view, 14> kExtensions = {
      "md",  "txt", "json", "toml", "yaml", "yml", "html",
      "css", "xml", "cfg",  "ini",  "lock", "log", "sh"};
  return std::find(kExtensions.begin(), kExtensions.end(), last) != kExtensions.end();
}

// The token as a qualified name, or empty when it is none.
std::string qualified_token(std::string_view token) {
  std::string text = bare_token(token);
  std::string_view name = text;
  while (!name.empty() && !is_name_start(name.front())) name.remove_prefix(1);
  while (!name.empty() && !is_name_char(name.back())) name.remove_suffix(1);
  if (name.find('.') == std::string_view::npos && name.find("::") == std::string_view::npos) {
    return {};
  }
  const std::optional<std::vector<std::string>> segments = segments_of(name);
  if (!segments || segments->size() < 2 || segments->back().size() < 2) return {};
  for (const std::string& segment : *segments) {
    if (!is_name_start(segment.front()) ||
        !std::all_of(segment.begin(), segment.end(), is_name_char)) {
      return {};
    }
  }
  if (is_file_name(segments->back()) || language_from_path(name)) return {};
  return std::string(name);
}

}  // namespace

std::vector<std::string> named_symbols(const CodeGraph& graph, const SymbolTable& symbols,
                                       std::string_view text) {
  std::vector<std::string> found;
  std::unordered_set<std::string> tried;
  size_t at = 0;
  while (at < text.size() && tried.size() < kMaxNamedTokens) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    std::string name = qualified_token(text.substr(at, end - at));
    at = end;
    if (name.empty() || !tried.insert(name).second) continue;
    // A word of free text is no fragment of a name: the rule stops before the FQNs that merely
    // contain it (a scan of every symbol per word).
    std::optional<Resolution> resolved = exact_or_qualified(graph, symbols, name);
    if (resolved && std::find(found.begin(), found.end(), resolved->fqn) == found.end()) {
      found.push_back(std::move(resolved->fqn));
    }
  }
  return found;
}

std::string choice_note(std::string_view name, const Resolution& resolution) {
  if (resolution.others.empty()) return {};
  std::string also;
  for (const std::string& other : resolution.others) {
    if (!also.empty()) also += ", ";
    also += fmt::format("`{}`", other);
  }
  if (resolution.unlisted > 0) also += fmt::format(" and {} more", resolution.unlisted);
  return fmt::format("`{}` matches {} symbols: took `{}`; also {}.", name,
                     1 + resolution.others.size() + resolution.unlisted, resolution.fqn, also);
}

Result<Resolution> resolve_symbol_choice(const CodeGraph& graph, const SymbolTable& symbols,
                                         std::string_view name) {
  std::optional<Resolution> found = resolve_name(graph, symbols, name);
  if (!found) {
    return fail(Error::node_not_found(
        fmt::format("Symbol '{}' not found. Try a more specific name.", name)));
  }
  return std::move(*found);
}

Result<std::string> resolve_symbol(const CodeGraph& graph, const SymbolTable& symbols,
                                   std::string_view name) {
  TW_TRY(found, resolve_symbol_choice(graph, symbols, name));
  return std::move(found.fqn);
}

}  // namespace tw::name_resolution
