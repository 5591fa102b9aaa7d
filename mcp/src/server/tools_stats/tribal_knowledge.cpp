/*
 * Scores functions and methods by their length and complexity against the size of their docstring,
 * ranks them, and prints the riskiest. `rank_tribal_risks` does the scoring and
 * `tribal_risk_level` turns each score into a label. `detect_tribal_knowledge` cuts the list and
 * formats it. `tool_tribal_knowledge` builds that report once and serves it from the index's
 * report cache afterwards.
 */
#include "server/tools_stats/tribal_knowledge.h"

#include "tw/core/text.h"
#include "tw/mcp/tool_handlers.h"

#include "server/tools_stats/counts.h"

#include <algorithm>
#include <fmt/format.h>

namespace tw::mcp {

std::string_view tribal_risk_level(double score) {
  if (score > 10.0) return "HIGH";
  if (score > 5.0) return "MEDIUM";
  return "LOW";
}

std::vector<TribalRisk> rank_tribal_risks(std::span<const Symbol> nodes) {
  std::vector<TribalRisk> risks;
  for (const Symbol& node : nodes) {
    if (node.kind != NodeKind::Function && node.kind != NodeKind::Method) continue;
    const uint64_t lines = stats::span_lines(node);
    // Complexity 5 with 30 lines is skipped; going above either bound makes the function a
    // candidate.
    if (node.complexity <= 5 && lines <= 30) continue;
    const uint64_t words = node.docstring_words;
    // 40 lines, complexity 8 and no docs give (12 + 4) / 1 = 16, which is HIGH. The same function
    // with 3 doc words drops to 4, which is LOW.
    const double score =
        (0.3 * static_cast<double>(lines) + 0.5 * static_cast<double>(node.complexity)) /
        (static_cast<double>(words) + 1.0);
    risks.push_back({score, &node, lines, words});
  }
  std::stable_sort(risks.begin(), risks.end(),
                   [](const TribalRisk& a, const TribalRisk& b) { return a.score > b.score; });
  return risks;
}

std::string detect_tribal_knowledge(std::span<const Symbol> nodes, size_t limit) {
  std::vector<TribalRisk> risks = rank_tribal_risks(nodes);
  // The limit is applied before the empty check, so a limit of 0 reports no risks.
  if (risks.size() > limit) risks.resize(limit);
  if (risks.empty()) return "No tribal knowledge risks detected.";
  std::string out = "Tribal Knowledge Risks (complex + undocumented):\n";
  for (size_t i = 0; i < risks.size(); ++i) {
    const TribalRisk& risk = risks[i];
    out += fmt::format("  {}. {} (C:{}, {}L, {} docs) — {}\n", i + 1,
                       text::to_valid_utf8(risk.node->fqn), risk.node->complexity, risk.lines,
                       risk.words, tribal_risk_level(risk.score));
  }
  return out;
}

ToolOutcome tool_tribal_knowledge(const ToolContext& ctx, const Json& /*arguments*/) {
  constexpr std::string_view kReport = "tribal_knowledge";
  if (const auto cached = ctx.index_reports().find(kReport); cached != ctx.index_reports().end()) {
    return cached->second;
  }
  // Cached under `tribal_knowledge` with a fixed limit of ten, so later calls return the same
  // text.
  return ctx.index_reports()
      .emplace(kReport, detect_tribal_knowledge(ctx.symbols().symbols(), 10))
      .first->second;
}

}  // namespace tw::mcp
