// The capsule's two renderings.
#include "tw/search/capsule.h"

#include <fmt/format.h>

namespace tw::capsule {

namespace {

std::string_view last_segment(std::string_view fqn) {
  const size_t colons = fqn.rfind("::");
  return colons == std::string_view::npos ? fqn : fqn.substr(colons + 2);
}

void append_markdown_tier(std::string& out, std::string_view heading,
                          const std::vector<CapsuleEntry>& entries) {
  if (entries.empty()) return;
  fmt::format_to(std::back_inserter(out), "{}\n\n", heading);
  for (const CapsuleEntry& entry : entries) {
    const std::string suffix =
        entry.complexity != 0
            ? fmt::format(" | complexity: {} | {} lines", entry.complexity, entry.line_count)
            : std::string();
    fmt::format_to(std::back_inserter(out), "### `{}` ({}) (~{} tokens{})\n```\n{}\n```\n\n",
                   entry.fqn, entry.file_path, entry.tokens, suffix, entry.content);
  }
}

}  // namespace

std::string ContextCapsule::to_compact() const {
  std::string out = fmt::format("CTX {}/{} tokens\n\n", total_tokens, budget);
  auto it = std::back_inserter(out);
  for (const CapsuleEntry& entry : pivots) {
    fmt::format_to(it, "[P] {} ({}:{}, {}L, C{})\n{}\n\n", entry.fqn, entry.file_path,
                   last_segment(entry.fqn), entry.line_count, entry.complexity, entry.content);
  }
  for (const CapsuleEntry& entry : adjacent) {
    fmt::format_to(it, "[A] {} ({}:{}, skeleton)\n{}\n\n", entry.fqn, entry.file_path,
                   last_segment(entry.fqn), entry.content);
  }
  for (const CapsuleEntry& entry : supporting) {
    fmt::format_to(it, "[S] {} ({})\n{}\n\n", entry.fqn, entry.file_path, entry.content);
  }
  return out;
}

std::string ContextCapsule::to_markdown() const {
  std::string out = fmt::format("# Context Capsule ({}/{} tokens)\n\n", total_tokens, budget);
  append_markdown_tier(out, "## Pivot Files (Full Source)", pivots);
  append_markdown_tier(out, "## Adjacent (Skeleton)", adjacent);
  append_markdown_tier(out, "## Supporting (Minimal Skeleton)", supporting);
  return out;
}

}  // namespace tw::capsule
