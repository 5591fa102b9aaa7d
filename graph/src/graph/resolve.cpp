#include "graph/resolve.h"

#include "tw/core/log.h"
#include "tw/core/text.h"

#include <fmt/format.h>

namespace tw::graph_detail {
namespace {

constexpr std::string_view kTarget = "tarn_wick_graph::graph";
// Candidate lists up to this length are walked; longer ones get a first-segment map.
constexpr size_t kWalkLimit = 32;

void trace(std::string_view message, std::string_view name, std::string_view resolved,
           size_t candidates = 0) {
  if (!log::enabled(log::Level::Debug)) return;
  if (candidates > 0) {
    log::emit(log::Level::Debug, kTarget, message,
              {{"fqn", std::string(name)},
               {"resolved", std::string(resolved)},
               {"candidates", std::to_string(candidates)}});
  } else {
    log::emit(log::Level::Debug, kTarget, message,
              {{"fqn", std::string(name)}, {"resolved", std::string(resolved)}});
  }
}

std::string_view first_segment(std::string_view fqn) { return fqn.substr(0, fqn.find("::")); }

// The FQN is the stem itself or lies under it ("graph::x" for stem "graph", not "graphviz::x").
bool lies_in(std::string_view fqn, std::string_view stem) {
  return fqn.starts_with(stem) &&
         (fqn.size() == stem.size() || fqn.substr(stem.size()).starts_with("::"));
}

}  // namespace

std::string_view source_stem(std::string_view path) {
  for (;;) {  // "a/b/" and "a/b/." name b
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return text::is_valid_utf8(name) ? name : std::string_view{};
}

NodeId Resolver::resolve(std::string_view name, std::string_view source_path) {
  if (auto exact = graph_.node_index(name)) return *exact;
  if (auto candidates = graph_.name_index(name); !candidates.empty()) {
    return by_short_name(candidates, name, source_path);
  }
  const NodeId found = by_last_segment(name);
  if (found == kNoNode && log::enabled(log::Level::Debug)) {
    log::emit(log::Level::Debug, kTarget, "FQN resolution: no match found, using original",
              {{"fqn", std::string(name)}});
  }
  return found;
}

NodeId Resolver::by_short_name(std::span<const NodeId> candidates, std::string_view name,
                               std::string_view source_path) {
  if (candidates.size() == 1) {
    trace("Fuzzy resolution: unique short-name match", name, graph_.fqn_of(candidates[0]));
    return candidates[0];
  }
  const NodeId same_file = first_in_file(candidates, source_stem(source_path));
  if (same_file != kNoNode) {
    trace("Fuzzy resolution: same-file match among multiple candidates", name,
          graph_.fqn_of(same_file), candidates.size());
    return same_file;
  }
  trace("Fuzzy resolution: first candidate from multiple matches", name,
        graph_.fqn_of(candidates[0]), candidates.size());
  return candidates[0];
}

NodeId Resolver::first_in_file(std::span<const NodeId> candidates, std::string_view stem) {
  if (stem.empty()) return candidates[0];
  if (candidates.size() <= kWalkLimit || stem.find(':') != std::string_view::npos) {
    for (NodeId candidate : candidates) {
      if (lies_in(graph_.fqn_of(candidate), stem)) return candidate;
    }
    return kNoNode;
  }
  auto [entry, fresh] = by_segment_.try_emplace(candidates.data());
  if (fresh) {
    for (NodeId candidate : candidates) {
      entry->second.try_emplace(first_segment(graph_.fqn_of(candidate)), candidate);
    }
  }
  auto hit = entry->second.find(stem);
  return hit == entry->second.end() ? kNoNode : hit->second;
}

NodeId Resolver::by_last_segment(std::string_view name) {
  const size_t colons = name.rfind("::");
  if (colons == std::string_view::npos) return kNoNode;
  const auto candidates = graph_.name_index(name.substr(colons + 2));
  if (candidates.empty()) return kNoNode;
  const bool memo = candidates.size() > kWalkLimit;
  if (memo) {
    if (auto hit = last_segment_memo_.find(std::string(name)); hit != last_segment_memo_.end()) {
      return hit->second;
    }
  }
  NodeId found = kNoNode;
  for (NodeId candidate : candidates) {
    const std::string_view fqn = graph_.fqn_of(candidate);
    // "::" + name: Foo::bar is found in x::Foo::bar, not in xFoo::bar.
    if (fqn.size() > name.size() + 1 && fqn.ends_with(name) &&
        fqn.substr(fqn.size() - name.size() - 2, 2) == "::") {
      trace("Fuzzy resolution: last-segment suffix match", name, fqn);
      found = candidate;
      break;
    }
  }
  if (found == kNoNode && candidates.size() == 1) {
    trace("Fuzzy resolution: unique last-segment match", name, graph_.fqn_of(candidates[0]));
    found = candidates[0];
  }
  if (memo) last_segment_memo_.emplace(name, found);
  return found;
}

}  // namespace tw::graph_detail
