// Resolving a pasted trace: file:line references against the stored paths (normalised once,
// grouped by last path component, each distinct trace file looked up once and tied to the one
// file that shares its package folders and its longest path suffix) and names against
// the stored names and qualified-name endings (one pass over the nodes for all names).
#include "tw/search/error_trace.h"

#include "tw/core/text.h"
#include "tw/store/search.h"

#include "patterns.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tw::error_trace {
namespace {

MatchedNode matched(const Symbol& symbol) {
  return {std::string(symbol.fqn),
          std::string(symbol.name),
          std::string(to_string(symbol.kind)),
          std::string(symbol.file_path),
          std::string(symbol.signature),
          symbol.span.start_row + 1,
          symbol.span.end_row + 1};
}

std::string_view last_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last piece of a path (after "/" or "\\") when it is a plain name, not ".", ".." or empty:
// folding keeps such a piece as the last component.
std::optional<std::string_view> plain_last_piece(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

size_t component_count(std::string_view path) {
  size_t count = 0;
  for (size_t begin = 0; begin < path.size();) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    if (end > begin) ++count;
    begin = end + 1;
  }
  return count;
}

// A stored path that matches a frame's file: its position in the table's path list, its folded
// form, how many trailing components the two share and how many it has.
struct Candidate {
  size_t index = 0;
  std::string folded;
  size_t shared = 0;
  size_t components = 0;
};

// The better of two matches: more shared components, then fewer own components (the whole path
// before a copy nested deeper), then the folded path's bytes: never the order of the store.
bool better(const Candidate& a, const Candidate& b) {
  if (a.shared != b.shared) return a.shared > b.shared;
  if (a.components != b.components) return a.components < b.components;
  return a.folded < b.folded;
}

// The stored paths of one file name that the frame's file is: those sharing the longest path
// suffix with it, the best by `better` and any other stored path that folds as it does. A
// frame's package folders must all match; a bare file name is one file only when it is the
// only file of that name or equals a stored path. Empty when no file of the tree is the frame's.
std::vector<Candidate> named_file(const std::vector<size_t>& group, const FrameFile& frame,
                                  const SymbolTable& nodes) {
  const size_t frame_components = component_count(frame.path);
  std::vector<Candidate> candidates;
  for (const size_t index : group) {
    std::string folded = normalize_path_str(nodes.file_paths()[index]);
    if (!paths_match(folded, frame.path)) continue;
    const size_t components = component_count(folded);
    if (frame.packaged && components < frame_components) continue;
    candidates.push_back(
        {index, std::move(folded), std::min(components, frame_components), components});
  }
  if (candidates.empty()) return {};
  const Candidate best = *std::min_element(candidates.begin(), candidates.end(), better);
  if (frame_components == 1 && candidates.size() > 1 && best.folded != frame.path) return {};
  std::erase_if(candidates,
                [&best](const Candidate& candidate) { return candidate.folded != best.folded; });
  return candidates;
}

// The stored paths grouped by the last component of their folded form; the node positions of
// each trace file, found once per distinct file. Only the paths of a trace file's group are
// folded.
class PathLookup {
 public:
  explicit PathLookup(const SymbolTable& nodes) : nodes_(nodes) {
    const std::span<const std::string_view> paths = nodes.file_paths();
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::optional<std::string_view> plain = plain_last_piece(paths[i]);
      const std::string_view last =
          plain
              ? *plain
              : std::string_view(owned_.emplace_back(last_component(normalize_path_str(paths[i]))));
      by_last_[last].push_back(i);
    }
  }

  /// Positions of the nodes of the file the trace's file text names, in store order.
  const std::vector<uint32_t>& nodes_of(std::string_view file) {
    const FrameFile frame = frame_file(file);
    // A folded trace path never opens with "(": it keeps a packaged path apart from the same
    // path written out.
    auto [it, added] = memo_.try_emplace(frame.packaged ? "(" + frame.path : frame.path);
    if (!added) return it->second;
    std::vector<uint32_t>& positions = it->second;
    const auto group = by_last_.find(last_component(frame.path));
    if (group == by_last_.end()) return positions;
    const std::vector<Candidate> chosen = named_file(group->second, frame, nodes_);
    for (const Candidate& candidate : chosen) {
      const auto in_file = nodes_.in_file(nodes_.file_paths()[candidate.index]);
      positions.insert(positions.end(), in_file.begin(), in_file.end());
    }
    std::sort(positions.begin(), positions.end());
    return positions;
  }

 private:
  const SymbolTable& nodes_;
  // The folded last components that are not a piece of their stored path.
  std::deque<std::string> owned_;
  std::unordered_map<std::string_view, std::vector<size_t>> by_last_;
  std::unordered_map<std::string, std::vector<uint32_t>> memo_;
};

// The smallest symbol holding `row`, the first in store order among equal spans.
const Symbol* smallest_holding(const SymbolTable& nodes, const std::vector<uint32_t>& positions,
                               uint32_t row) {
  const Symbol* best = nullptr;
  for (const uint32_t position : positions) {
    const Symbol& symbol = nodes.symbols()[position];
    if (symbol.span.start_row > row || row > symbol.span.end_row) continue;
    if (best == nullptr ||
        symbol.span.end_row - symbol.span.start_row < best->span.end_row - best->span.start_row) {
      best = &symbol;
    }
  }
  return best;
}

// The function a Node frame names ("at Object.debounce (/app/x.js:10:5)" gives debounce): the
// last dotted part of the name between "at" and the parenthesised file. None for another form
// or an unnamed function ("<anonymous>").
std::optional<std::string_view> node_frame_name(std::string_view text, size_t file_start) {
  if (file_start >= text.size() || text[file_start] != '(') return std::nullopt;
  const size_t line_start = text.rfind('\n', file_start);
  std::string_view before = text::trim(
      text.substr(line_start == std::string_view::npos ? 0 : line_start + 1,
                  file_start - (line_start == std::string_view::npos ? 0 : line_start + 1)));
  const size_t space = before.find_last_of(" \t");
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view name = before.substr(space + 1);
  std::string_view lead = text::trim(before.substr(0, space));
  if (lead.ends_with(" new")) lead = text::trim(lead.substr(0, lead.size() - 4));
  if (lead != "at" && !lead.ends_with(" at") && !lead.ends_with("\tat")) return std::nullopt;
  const std::string_view last = name.substr(name.rfind('.') + 1);
  if (last.empty() || last.front() == '<') return std::nullopt;
  return last;
}

bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

// The line of `text` around `at`, and the line before it (empty when none).
std::pair<std::string_view, std::string_view> line_and_previous(std::string_view text, size_t at) {
  constexpr size_t kNone = std::string_view::npos;
  const size_t newline = at == 0 ? kNone : text.rfind('\n', at - 1);
  const size_t begin = newline == kNone ? 0 : newline + 1;
  const size_t end = std::min(text.find('\n', at), text.size());
  std::string_view previous;
  if (begin > 0) {
    const size_t previous_end = begin - 1;
    const size_t before = previous_end == 0 ? kNone : text.rfind('\n', previous_end - 1);
    const size_t previous_begin = before == kNone ? 0 : before + 1;
    previous = text.substr(previous_begin, previous_end - previous_begin);
  }
  return {text.substr(begin, end - begin), previous};
}

// The function a frame written on the line before its file names: a Rust backtrace's
// "  3: core::panicking::panic_fmt" and a Go trace's "main.(*T).Serve(0x1)", by the last part of
// the path (a Rust symbol's hash suffix left out).
std::optional<std::string_view> previous_line_frame_name(std::string_view previous) {
  std::string_view frame = text::trim(previous);
  if (const size_t colon = frame.find(": ");
      colon != std::string_view::npos && colon > 0 &&
      std::all_of(frame.begin(), frame.begin() + colon,
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    frame = text::trim(frame.substr(colon + 2));
  }
  if (const size_t open = frame.find('('); open != std::string_view::npos) {
    frame = frame.substr(0, open);
  }
  std::string_view last =
      frame.substr(frame.rfind("::") == std::string_view::npos ? 0 : frame.rfind("::") + 2);
  const bool hash = last.size() == 17 && last.front() == 'h' &&
                    std::all_of(last.begin() + 1, last.end(), [](char c) {
                      return std::isxdigit(static_cast<unsigned char>(c));
                    });
  if (hash && frame.size() > last.size() + 2) {
    frame = frame.substr(0, frame.size() - last.size() - 2);
    last = frame.substr(frame.rfind("::") == std::string_view::npos ? 0 : frame.rfind("::") + 2);
  }
  last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
  // A Go closure (`func1`) names no function of its own.
  if (last.starts_with("func") && last.size() > 4 &&
      std::all_of(last.begin() + 4, last.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  if (!is_identifier(last)) return std::nullopt;
  return last;
}

// The function a frame names, read around its file reference: a Node or Java frame's name
// before the parenthesised file ("at Foo.bar (", "at com.acme.Foo.bar("), a Python frame's after
// it (", line 3, in decode", ": in decode"), or a Rust or Go frame's on the line before. None for
// a frame that names no function by an identifier (an anonymous or synthetic one).
std::optional<std::string_view> frame_function_name(std::string_view text, size_t file_start,
                                                    size_t file_end) {
  if (auto name = node_frame_name(text, file_start)) {
    return is_identifier(*name) ? name : std::nullopt;
  }
  const auto [line, previous] = line_and_previous(text, file_start);
  const size_t line_begin = static_cast<size_t>(line.data() - text.data());
  const std::string_view before = text.substr(line_begin, file_start - line_begin);
  const std::string_view after = text.substr(file_end, line_begin + line.size() - file_end);
  // Java: "at com.acme.Foo.bar(Foo.java:42)", the file text opening after the name.
  if (const size_t open = text.substr(file_start, file_end - file_start).rfind('(');
      open != std::string_view::npos && text::trim(before) == "at") {
    const std::string_view called =
        text::trim(text.substr(line_begin, file_start + open - line_begin)).substr(3);
    const std::string_view last = called.substr(called.rfind('.') + 1);
    if (is_identifier(last)) return last;
    return std::nullopt;
  }
  // Python: `File "x.py", line 3, in decode` and pytest's "x.py:3: in decode".
  if (const size_t in = after.find(" in "); in != std::string_view::npos) {
    std::string_view name = after.substr(in + 4);
    name = name.substr(0, name.find_first_of(" \t\r"));
    if (is_identifier(name)) return name;
    return std::nullopt;
  }
  // Rust ("at /path/x.rs:72:14") and Go ("\t/path/x.go:15 +0x1d"): the frame is the line before.
  // Rust numbers its frames ("  3: core::panicking::panic_fmt"); Go writes the call's arguments.
  const std::string_view lead = text::trim(before);
  const std::string_view frame = text::trim(previous);
  const bool numbered = !frame.empty() && std::isdigit(static_cast<unsigned char>(frame.front())) &&
                        frame.find(": ") != std::string_view::npos;
  const bool called = frame.find('(') != std::string_view::npos;
  if ((lead == "at" && numbered) || (lead.empty() && called)) {
    return previous_line_frame_name(previous);
  }
  return std::nullopt;
}

// The first symbol of the file named `name`, in store order.
const Symbol* named_in(const SymbolTable& nodes, const std::vector<uint32_t>& positions,
                       std::string_view name) {
  for (const uint32_t position : positions) {
    if (nodes.symbols()[position].name == name) return &nodes.symbols()[position];
  }
  return nullptr;
}

}  // namespace

std::vector<ResolvedLocation> resolve_locations(std::string_view text, const SymbolTable& nodes) {
  std::vector<ResolvedLocation> locations;
  std::set<std::pair<std::string, uint32_t>> seen;
  std::optional<PathLookup> lookup;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece quoted_file;
  re2::StringPiece quoted_digits;
  re2::StringPiece file;
  re2::StringPiece digits;
  while (RE2::FindAndConsume(&input, file_line_re(), &quoted_file, &quoted_digits, &file, nullptr,
                             &digits)) {
    if (!quoted_file.empty()) {
      file = quoted_file;
      digits = quoted_digits;
    }
    uint32_t line = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), line);
    const bool fits = parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size();
    if (!fits) line = 0;
    std::string written(file.data(), file.size());
    if (!seen.emplace(written, line).second) continue;
    ResolvedLocation location{std::move(written), std::nullopt, line, {}};
    // A line that does not fit names no row: the location stays without a symbol.
    if (fits) {
      if (!lookup) lookup.emplace(nodes);
      const uint32_t row = line == 0 ? 0 : line - 1;
      const std::vector<uint32_t>& positions = lookup->nodes_of(location.file);
      if (!positions.empty()) {
        location.stored_file = std::string(nodes.symbols()[positions.front()].file_path);
      }
      const Symbol* symbol = smallest_holding(nodes, positions, row);
      const size_t file_start = static_cast<size_t>(file.data() - text.data());
      const auto name = frame_function_name(text, file_start, file_start + file.size());
      // The frame's own function, where the line (of another version, perhaps) lies in another
      // or in none; a frame between functions (Node) takes it too.
      if (name && (symbol == nullptr || symbol->name != *name)) {
        const Symbol* named = named_in(nodes, positions, *name);
        if (named == nullptr && symbol != nullptr) location.unmatched_name = std::string(*name);
        symbol = named;
      }
      if (symbol != nullptr) location.node = matched(*symbol);
    }
    locations.push_back(std::move(location));
  }
  return locations;
}

namespace {

std::vector<std::string> collect_names(std::string_view text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const regex::Regex& pattern : func_patterns()) {
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece name;
    while (RE2::FindAndConsume(&input, *pattern, &name)) {
      if (name.size() < 2) continue;
      std::string taken(name.data(), name.size());
      if (seen.insert(taken).second) names.push_back(std::move(taken));
    }
  }
  return names;
}

// For each name, the positions of the nodes whose name equals it or whose FQN ends with it, in
// store order: one pass over the nodes, probing each FQN's endings of the names' lengths.
std::vector<std::vector<uint32_t>> nodes_by_name(const std::vector<std::string>& names,
                                                 const SymbolTable& nodes) {
  std::vector<std::vector<uint32_t>> found(names.size());
  if (names.empty()) return found;
  std::unordered_map<std::string_view, size_t> index;
  std::set<size_t> lengths;
  for (size_t i = 0; i < names.size(); ++i) {
    index.emplace(names[i], i);
    lengths.insert(names[i].size());
  }
  const auto take = [&found](size_t name, uint32_t position) {
    std::vector<uint32_t>& list = found[name];
    if (list.empty() || list.back() != position) list.push_back(position);
  };
  const std::span<const Symbol> symbols = nodes.symbols();
  for (uint32_t position = 0; position < symbols.size(); ++position) {
    const Symbol& symbol = symbols[position];
    if (const auto it = index.find(symbol.name); it != index.end()) take(it->second, position);
    const std::string_view fqn = symbol.fqn;
    for (const size_t length : lengths) {
      if (length > fqn.size()) break;
      if (const auto it = index.find(fqn.substr(fqn.size() - length)); it != index.end()) {
        take(it->second, position);
      }
    }
  }
  return found;
}

std::vector<MatchedNode> match_symbols(const std::vector<ResolvedLocation>& locations,
                                       const std::vector<std::string>& names,
                                       const SymbolTable& nodes) {
  std::vector<MatchedNode> matches;
  std::unordered_set<std::string> added;
  for (const ResolvedLocation& location : locations) {
    if (location.node && added.insert(location.node->fqn).second) {
      matches.push_back(*location.node);
    }
  }
  for (const std::vector<uint32_t>& positions : nodes_by_name(names, nodes)) {
    for (const uint32_t position : positions) {
      const Symbol& symbol = nodes.symbols()[position];
      if (added.emplace(symbol.fqn).second) matches.push_back(matched(symbol));
    }
  }
  return matches;
}

std::vector<FtsHit> full_text_hits(std::string_view text, Database& db, int64_t repo_id) {
  std::vector<FtsHit> hits;
  auto found =
      store::search::fts_search(db, full_text_query(without_trace_filler(text)), repo_id, 10);
  if (!found) return hits;
  for (FtsResult& row : *found) {
    hits.push_back({std::move(row.fqn), std::move(row.name), std::abs(row.score)});
  }
  return hits;
}

}  // namespace

ErrorTraceResult resolve_error(std::string_view error_text, const SymbolTable& nodes, Database& db,
                               int64_t repo_id) {
  ErrorTraceResult result;
  result.locations = resolve_locations(error_text, nodes);
  result.symbols = collect_names(error_text);
  result.symbol_matches = match_symbols(result.locations, result.symbols, nodes);
  result.fts_hits = full_text_hits(error_text, db, repo_id);
  return result;
}

}  // namespace tw::error_trace
