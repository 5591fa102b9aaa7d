/*
 * Finds groups of duplicate or near-duplicate functions across the symbol table at or above a
 * similarity threshold and renders each group as a markdown table of its members. The threshold
 * and limit are read from the arguments first, and an invalid threshold ends the call with an
 * error before any search runs.
 */
#include "tw/core/table_cell.h"
#include "tw/core/try.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/duplication.h"

#include "search_limit.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultLimit = 20;
constexpr double kDefaultThreshold = 0.8;

// Any JSON number from 0 to 1; anything else but a number gives the default, a number outside
// that range (a huge exponent reads as infinite) is refused.
Result<double> threshold_arg(const Json& arguments) {
  const Json* value = args::member(arguments, "threshold");
  if (value == nullptr || !value->is_number()) return kDefaultThreshold;
  const double threshold = value->get<double>();
  // Written as a negated range test so that NaN fails too, since every comparison with NaN is
  // false.
  if (!(threshold >= 0.0 && threshold <= 1.0)) {
    return fail(Error::invalid_argument("Invalid 'threshold': expected a number from 0 to 1"));
  }
  return threshold;
}

void append_group(std::string& out, size_t number, const duplication::DuplicateGroup& group) {
  // A group counts as exact only at similarity 1.0 or above, so 0.999 prints as 100% yet is
  // labelled similar.
  out += fmt::format("### Group {} ({}, {:.0f}% similarity, {} members)\n\n", number,
                     group.similarity >= 1.0 ? "exact" : "similar", group.similarity * 100.0,
                     group.members.size());
  out +=
      "| Symbol | File | Lines |\n"
      "|--------|------|-------|\n";
  for (const duplication::DuplicateMember& member : group.members) {
    out += fmt::format("| `{}` | `{}` | {} |\n", table::table_cell(member.fqn),
                       table::table_cell(member.file_path), member.lines);
  }
  out += "\n";
}

}  // namespace

ToolOutcome tool_find_duplicates(const ToolContext& ctx, const Json& arguments) {
  TW_TRY(given, threshold_arg(arguments));
  const double threshold = given;
  const uint64_t limit = limit_arg(arguments, kDefaultLimit);
  const auto groups = duplication::find_duplicates(ctx.symbols().symbols(), limit, threshold);
  if (groups.empty())
    return fmt::format("No duplicate functions found (threshold: {:.0f}%).", threshold * 100.0);
  std::string out = fmt::format("## Duplicate Functions ({} groups, threshold: {:.0f}%)\n\n",
                                groups.size(), threshold * 100.0);
  // Groups are numbered from 1 in the order the duplication search returned them.
  for (size_t i = 0; i < groups.size(); ++i) append_group(out, i + 1, groups[i]);
  return out;
}

}  // namespace tw::mcp
