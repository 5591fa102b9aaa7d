#include "graph/resolve.h"

#include "tw/core/log.h"
#include "tw/core/text.h"

#include <string>

namespace tw::graph_detail {
namespace {

constexpr std::string_view kTarget = "tarn_wick_graph::graph";
// Candidate lists up to this length are walked; longer ones go through the tables.
constexpr uint32_t kWalkLimit = 8;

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

// The FQN ends with "::" + name: Foo::bar is found in x::Foo::bar, not in xFoo::bar.
bool ends_at_segment(std::string_view fqn, std::string_view name) {
  return fqn.size() >= name.size() + 2 && fqn.ends_with(name) &&
         fqn.substr(fqn.size() - name.size() - 2, 2) == "::";
}

uint32_t slice_hash(std::string_view text, uint32_t begin) {
  return IdTable::hash_text(text) ^ (begin * 0x9E3779B1u);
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

NodeId Resolver::resolve(std::string_view name, LazyPath& source_path) {
  const uint32_t hash = IdTable::hash_text(name);
  if (const NodeId exact = graph_.find_node(name, hash); exact != kNoNode) return exact;
  const auto [begin, end] = graph_.name_slice(name, hash);
  if (begin != end) return by_short_name({begin, end}, name, source_path);
  const NodeId found = by_last_segment(name);
  if (found == kNoNode && log::enabled(log::Level::Debug)) {
    log::emit(log::Level::Debug, kTarget, "FQN resolution: no match found, using original",
              {{"fqn", std::string(name)}});
  }
  return found;
}

NodeId Resolver::by_short_name(Slice candidates, std::string_view name, LazyPath& source_path) {
  if (candidates.size() == 1) {
    trace("Fuzzy resolution: unique short-name match", name, candidate_fqn(candidates.begin));
    return candidate(candidates.begin);
  }
  const NodeId same_file = first_in_file(candidates, source_stem(source_path.get()));
  if (same_file != kNoNode) {
    trace("Fuzzy resolution: same-file match among multiple candidates", name,
          graph_.fqn_of(same_file), candidates.size());
    return same_file;
  }
  trace("Fuzzy resolution: first candidate from multiple matches", name,
        candidate_fqn(candidates.begin), candidates.size());
  return candidate(candidates.begin);
}

bool Resolver::enter_once(std::vector<uint8_t>& done, Slice candidates) {
  if (done.empty()) done.resize(graph_.name_nodes_.size(), 0);
  if (done[candidates.begin]) return false;
  done[candidates.begin] = 1;
  return true;
}

NodeId Resolver::first_in_file(Slice candidates, std::string_view stem) {
  if (stem.empty()) return candidate(candidates.begin);
  if (candidates.size() <= kWalkLimit || stem.find(':') != std::string_view::npos) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      if (lies_in(candidate_fqn(at), stem)) return candidate(at);
    }
    return kNoNode;
  }
  const auto in_slice = [&](uint32_t at) { return at >= candidates.begin && at < candidates.end; };
  if (enter_once(segment_done_, candidates)) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      const std::string_view segment = first_segment(candidate_fqn(at));
      uint32_t& entry =
          by_segment_.slot_hashed(slice_hash(segment, candidates.begin), [&](uint32_t other) {
            return in_slice(other) && first_segment(candidate_fqn(other)) == segment;
          });
      if (entry == IdTable::kNone) entry = at;
    }
  }
  const uint32_t at =
      by_segment_.find_least_hashed(slice_hash(stem, candidates.begin), [&](uint32_t other) {
        return in_slice(other) && first_segment(candidate_fqn(other)) == stem;
      });
  return at == IdTable::kNone ? kNoNode : candidate(at);
}

NodeId Resolver::first_with_suffix(Slice candidates, std::string_view name) {
  if (candidates.size() <= kWalkLimit) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      if (ends_at_segment(candidate_fqn(at), name)) return candidate(at);
    }
    return kNoNode;
  }
  const auto in_slice = [&](uint32_t at) { return at >= candidates.begin && at < candidates.end; };
  if (enter_once(suffix_done_, candidates)) {
    for (uint32_t at = candidates.begin; at < candidates.end; ++at) {
      const std::string_view fqn = candidate_fqn(at);
      for (size_t colons = fqn.find("::"); colons != std::string_view::npos;
           colons = fqn.find("::", colons + 1)) {
        const std::string_view suffix = fqn.substr(colons + 2);
        uint32_t& entry =
            by_suffix_.slot_hashed(slice_hash(suffix, candidates.begin), [&](uint32_t other) {
              return in_slice(other) && ends_at_segment(candidate_fqn(other), suffix);
            });
        if (entry == IdTable::kNone) entry = at;
      }
    }
  }
  const uint32_t at =
      by_suffix_.find_least_hashed(slice_hash(name, candidates.begin), [&](uint32_t other) {
        return in_slice(other) && ends_at_segment(candidate_fqn(other), name);
      });
  return at == IdTable::kNone ? kNoNode : candidate(at);
}

NodeId Resolver::by_last_segment(std::string_view name) {
  const size_t colons = name.rfind("::");
  if (colons == std::string_view::npos) return kNoNode;
  const auto [begin, end] = graph_.name_slice(name.substr(colons + 2));
  if (begin == end) return kNoNode;
  NodeId found = first_with_suffix({begin, end}, name);
  if (found != kNoNode) {
    trace("Fuzzy resolution: last-segment suffix match", name, graph_.fqn_of(found));
  } else if (end - begin == 1) {
    found = candidate(begin);
    trace("Fuzzy resolution: unique last-segment match", name, graph_.fqn_of(found));
  }
  return found;
}

}  // namespace tw::graph_detail
