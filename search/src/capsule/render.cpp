// The capsule's two renderings, and what an entry costs in them.
#include "tw/core/tokens.h"
#include "tw/core/types.h"
#include "tw/search/capsule.h"

#include <algorithm>
#include <fmt/format.h>

namespace tw::capsule {

namespace {

// Any role other than "pivot" or "adjacent" gets the Supporting heading.
std::string_view markdown_heading(std::string_view role) {
  if (role == "pivot") return "## Pivot Files (Full Source)";
  if (role == "adjacent") return "## Adjacent (Skeleton)";
  return "## Supporting (Minimal Skeleton)";
}

// One entry of the compact rendering; its tag follows the entry's role.
std::string compact_entry(const CapsuleEntry& entry) {
  // Pivot entries show the last segment of the name, the line count and the complexity.
  if (entry.role == "pivot") {
    return fmt::format("[P] {} ({}:{}, {}L, C{})\n{}\n\n", entry.fqn, entry.file_path,
                       fqn_last_segment(entry.fqn), entry.line_count, entry.complexity,
                       entry.content);
  }
  if (entry.role == "adjacent") {
    return fmt::format("[A] {} ({}:{}, skeleton)\n{}\n\n", entry.fqn, entry.file_path,
                       fqn_last_segment(entry.fqn), entry.content);
  }
  // Supporting entries show only the name and path.
  return fmt::format("[S] {} ({})\n{}\n\n", entry.fqn, entry.file_path, entry.content);
}

std::string markdown_entry(const CapsuleEntry& entry) {
  // The suffix appears only when the complexity is nonzero, so a line count with complexity 0 is
  // not shown.
  const std::string suffix = entry.complexity != 0 ? fmt::format(" | complexity: {} | {} lines",
                                                                 entry.complexity, entry.line_count)
                                                   : std::string();
  return fmt::format("### `{}` ({}) (~{} tokens{})\n```\n{}\n```\n\n", entry.fqn, entry.file_path,
                     entry.tokens, suffix, entry.content);
}

void append_markdown_tier(std::string& out, const std::vector<CapsuleEntry>& entries) {
  if (entries.empty()) return;
  // The heading is chosen from the first entry's role alone.
  fmt::format_to(std::back_inserter(out), "{}\n\n", markdown_heading(entries.front().role));
  for (const CapsuleEntry& entry : entries) out += markdown_entry(entry);
}

}  // namespace

// Measures both renderings and returns the larger cost, so the entry's cost covers whichever form
// is produced. With `opens_tier`, the tier heading is counted as well. The capsule's first line is
// not counted here.
uint64_t entry_cost(const CapsuleEntry& entry, bool opens_tier) {
  std::string markdown = markdown_entry(entry);
  if (opens_tier) markdown += fmt::format("{}\n\n", markdown_heading(entry.role));
  return std::max(estimate_tokens(compact_entry(entry)), estimate_tokens(markdown));
}

std::string ContextCapsule::to_compact() const {
  std::string out = fmt::format("CTX {}/{} tokens\n\n", total_tokens, budget);
  // The compact form has no headings; tiers run in pivot, adjacent, supporting order.
  for (const auto* tier : {&pivots, &adjacent, &supporting}) {
    for (const CapsuleEntry& entry : *tier) out += compact_entry(entry);
  }
  return out;
}

std::string ContextCapsule::to_markdown() const {
  std::string out = fmt::format("# Context Capsule ({}/{} tokens)\n\n", total_tokens, budget);
  // An empty tier adds neither a heading nor entries.
  append_markdown_tier(out, pivots);
  append_markdown_tier(out, adjacent);
  append_markdown_tier(out, supporting);
  return out;
}

}  // namespace tw::capsule
