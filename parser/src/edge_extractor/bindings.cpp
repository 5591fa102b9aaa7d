#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/parser/binding_edges.h"

#include "log_targets.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <re2/re2.h>
#include <string>
#include <vector>

namespace tw::edge_extractor {

namespace {

constexpr std::string_view kLogTarget = log_targets::parser::kEdgeExtractor;

EdgeKind binding_edge_kind(std::string_view text) {
  if (text == "imports") return EdgeKind::Imports;
  if (text == "inherits") return EdgeKind::Inherits;
  if (text == "implements") return EdgeKind::Implements;
  return EdgeKind::Calls;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The group number spelled by the longest prefix of `digits` that names an existing group
// (decimal, no leading zero, 1..group_count), with its length; 0 when none does.
std::pair<size_t, size_t> placeholder_group(std::string_view digits, size_t group_count) {
  if (digits.empty() || digits[0] == '0') return {0, 0};
  size_t best = 0;
  size_t best_len = 0;
  size_t value = 0;
  for (size_t len = 1; len <= digits.size(); ++len) {
    value = value * 10 + static_cast<size_t>(digits[len - 1] - '0');
    if (value > group_count) break;
    best = value;
    best_len = len;
  }
  return {best, best_len};
}

// The target template with every "$N" naming a group that took part in the match replaced by
// that group's text; none when the result would be longer than `max_bytes`. One left-to-right
// pass: "$10" is group 10 when it exists, and text inserted for one group is never read again as
// a placeholder.
std::optional<std::string> fill_template(std::string_view pattern,
                                         const std::vector<re2::StringPiece>& groups,
                                         size_t group_count, size_t max_bytes) {
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '$') {
      out += c;
      ++i;
    } else {
      size_t end = i + 1;
      while (end < pattern.size() && is_digit(pattern[end])) ++end;
      const auto [group, len] = placeholder_group(pattern.substr(i + 1, end - i - 1), group_count);
      if (group == 0 || groups[group].data() == nullptr) {
        out += c;
        ++i;
      } else {
        if (groups[group].size() > max_bytes) return std::nullopt;
        out.append(groups[group].data(), groups[group].size());
        i += 1 + len;
      }
    }
    if (out.size() > max_bytes) return std::nullopt;
  }
  return out;
}

// The number of match slots that filling `pattern` reads: the whole match and every group up to
// the highest one it names. The engine's memory for a match grows with the slots asked for.
size_t slots_used(std::string_view pattern, size_t group_count) {
  size_t highest = 0;
  for (size_t i = pattern.find('$'); i != std::string_view::npos; i = pattern.find('$', i + 1)) {
    size_t end = i + 1;
    while (end < pattern.size() && is_digit(pattern[end])) ++end;
    highest =
        std::max(highest, placeholder_group(pattern.substr(i + 1, end - i - 1), group_count).first);
  }
  return highest + 1;
}

// Counts line feeds incrementally, so that the matches of one binding cost one pass over the text.
class LineCounter {
 public:
  explicit LineCounter(std::string_view content) : content_(content) {}

  uint32_t line_at(size_t offset) {
    for (; scanned_ < offset; ++scanned_) {
      if (content_[scanned_] == '\n') ++line_;
    }
    return line_;
  }

 private:
  std::string_view content_;
  size_t scanned_ = 0;
  uint32_t line_ = 1;
};

// The edges of one binding. Matches are the successive non-overlapping leftmost matches; an
// empty match makes no edge (a pattern such as "x*" would otherwise give one edge per character)
// and the search resumes one character further on.
// Why a file's matching stopped early, for its one WARN; empty when it did not.
using StopReason = std::string;

StopReason apply_binding(std::string_view content, std::string_view path, std::string_view stem,
                         const CompiledBinding& binding, const BindingLimits& limits,
                         std::vector<CodeEdge>& out) {
  const re2::RE2& re = *binding.regex;
  const size_t group_count = static_cast<size_t>(std::max(re.NumberOfCapturingGroups(), 0));
  const size_t slots = slots_used(binding.target_fqn, group_count);
  std::vector<re2::StringPiece> groups(slots);
  const re2::StringPiece text(content.data(), content.size());
  const EdgeKind kind = binding_edge_kind(binding.edge_kind);
  LineCounter lines(content);
  size_t empty_matches = 0;
  size_t long_targets = 0;
  size_t pos = 0;
  StopReason stop;
  while (pos <= content.size()) {
    if (std::chrono::steady_clock::now() >= limits.deadline) {
      stop = "the parse's time budget is spent";
      break;
    }
    if (out.size() >= limits.max_edges) {
      stop = fmt::format("the bindings made {} edges", out.size());
      break;
    }
    if (!re.Match(text, pos, content.size(), re2::RE2::UNANCHORED, groups.data(),
                  static_cast<int>(slots))) {
      break;
    }
    const size_t start = static_cast<size_t>(groups[0].data() - content.data());
    const size_t end = start + groups[0].size();
    if (start == end) {
      ++empty_matches;
      if (end >= content.size()) break;
      size_t next = end;
      text::next_scalar(content, next);
      pos = next;
      continue;
    }
    pos = end;
    std::optional<std::string> target =
        fill_template(binding.target_fqn, groups, slots - 1, limits.max_target_bytes);
    if (!target) {
      ++long_targets;
      continue;
    }
    CodeEdge edge;
    edge.source = FQN(fmt::format("{}::L{}", stem, lines.line_at(start)));
    edge.target = FQN(std::move(*target));
    edge.kind = kind;
    edge.file_path = std::string(path);
    out.push_back(std::move(edge));
  }
  if (empty_matches > 0) {
    log::warn(kLogTarget, "Binding '{}' matched empty text {} times in {}; no edges made for those",
              binding.name, empty_matches, path);
  }
  if (long_targets > 0) {
    log::warn(kLogTarget,
              "Binding '{}' filled {} targets longer than {} bytes in {}; no edges made for those",
              binding.name, long_targets, limits.max_target_bytes, path);
  }
  return stop;
}

}  // namespace

std::vector<CodeEdge> extract_binding_edges(std::string_view content, std::string_view path,
                                            std::string_view stem,
                                            const std::vector<CompiledBinding>& bindings,
                                            const BindingLimits& limits) {
  std::vector<CodeEdge> edges;
  for (const CompiledBinding& binding : bindings) {
    if (binding.regex == nullptr) continue;
    const StopReason stop = apply_binding(content, path, stem, binding, limits, edges);
    if (!stop.empty()) {
      log::warn(kLogTarget, "Skipping the remaining binding matches in {}: {}", path, stop);
      break;
    }
  }
  return edges;
}

MatchCount count_binding_matches(std::string_view content, const CompiledBinding& binding,
                                 const BindingLimits& limits) {
  MatchCount count;
  if (binding.regex == nullptr) return count;
  const re2::StringPiece text(content.data(), content.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= content.size()) {
    if (std::chrono::steady_clock::now() >= limits.deadline) {
      count.cut_short = true;
      break;
    }
    if (!binding.regex->Match(text, pos, content.size(), re2::RE2::UNANCHORED, &match, 1)) break;
    if (count.matches >= limits.max_edges) {  // one match more than the cap allows
      count.cut_short = true;
      break;
    }
    ++count.matches;
    const size_t end = static_cast<size_t>(match.data() - content.data()) + match.size();
    if (match.empty()) {
      if (end >= content.size()) break;
      pos = end;
      text::next_scalar(content, pos);
    } else {
      pos = end;
    }
  }
  return count;
}

}  // namespace tw::edge_extractor
