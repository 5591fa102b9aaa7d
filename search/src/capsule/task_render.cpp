// The task context's two renderings, and what each of their parts costs; files refused for
// reading are listed at the end of both.
#include "tw/core/table_cell.h"
#include "tw/core/tokens.h"
#include "tw/search/task_context.h"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tw::capsule {

namespace {

// These headings are used both when rendering and when costing, so the cost charged for opening a
// section matches the text that section actually adds.
constexpr std::string_view kTargetHeading = "## Target Files (full source - edit these)";
constexpr std::string_view kDependencyHeading =
    "## Dependencies (skeleton - understand interfaces)";
constexpr std::string_view kPeripheralCompact = "[~] Peripheral:\n";
constexpr std::string_view kPeripheralMarkdown =
    "## Peripheral (file list - awareness only)\n\n"
    "| File | Symbols | Exports |\n|------|---------|--------|\n";

// Returns an empty string when there are no keys, so no dangling separator appears; for example,
// keys {"a", "b"} give ", keys: a, b".
std::string keys_suffix(const std::vector<std::string>& keys) {
  return keys.empty() ? std::string() : fmt::format(", keys: {}", fmt::join(keys, ", "));
}

// Shows at most five exports; with seven exports, only the first five are joined, and the rest are
// dropped without a marker.
std::string first_exports(const std::vector<std::string>& exports) {
  const size_t shown = std::min<size_t>(exports.size(), 5);
  return fmt::format("{}", fmt::join(exports.begin(), exports.begin() + shown, ", "));
}

// Called at the end of both renderings, so skipped files appear in both outputs, but no cost
// function counts them.
void append_skipped(std::string& out, const std::vector<search::SkippedFile>& skipped) {
  for (const search::SkippedFile& file : skipped) {
    fmt::format_to(std::back_inserter(out), "Skipped {}: {}\n", file.path, file.reason);
  }
}

// Targets carry their token estimate and detail; every other role is rendered as a dependency
// skeleton.
std::string compact_file(const FileContext& file, FileRole role) {
  if (role == FileRole::Target) {
    return fmt::format("[T] {} (~{}tok, {}{})\n{}\n\n", file.path, file.tokens, file.detail,
                       keys_suffix(file.key_symbols), file.content);
  }
  return fmt::format("[D] {} (skeleton{})\n{}\n\n", file.path, keys_suffix(file.key_symbols),
                     file.content);
}

std::string markdown_file(const FileContext& file) {
  std::string out = fmt::format("### `{}` (~{} tokens)\n", file.path, file.tokens);
  if (!file.key_symbols.empty()) {
    fmt::format_to(std::back_inserter(out), "Key symbols: {}\n", fmt::join(file.key_symbols, ", "));
  }
  fmt::format_to(std::back_inserter(out), "```\n{}\n```\n\n", file.content);
  return out;
}

// The heading is written only when the list is non-empty, so `file_cost` charges it only for the
// file that opens the section.
void append_markdown_files(std::string& out, std::string_view heading,
                           const std::vector<FileContext>& files) {
  if (files.empty()) return;
  fmt::format_to(std::back_inserter(out), "{}\n\n", heading);
  for (const FileContext& file : files) out += markdown_file(file);
}

std::string compact_peripheral(const FileSummary& file) {
  const std::string exports =
      file.exports.empty() ? std::string() : " exports: " + first_exports(file.exports);
  return fmt::format("  {} ({}sym{})\n", file.path, file.symbol_count, exports);
}

// An empty export list shows "-" so the table cell is never blank; both path and exports pass
// through `table::table_cell` before entering the row.
std::string markdown_peripheral(const FileSummary& file) {
  const std::string exports = file.exports.empty() ? "-" : first_exports(file.exports);
  return fmt::format("| `{}` | {} | {} |\n", table::table_cell(file.path), file.symbol_count,
                     table::table_cell(exports));
}

std::string compact_impact(std::string_view impact) { return fmt::format("Impact: {}\n", impact); }

std::string markdown_impact(std::string_view impact) {
  return fmt::format("## Impact Analysis\n\n{}\n\n", impact);
}

// Charging the larger of the two estimates keeps a budget valid whichever rendering is produced
// later.
uint64_t larger_cost(std::string_view compact, std::string_view markdown) {
  return std::max(estimate_tokens(compact), estimate_tokens(markdown));
}

}  // namespace

// Only the markdown side gains a heading, because the compact form has no per-section heading for
// targets or dependencies; if compact costs 120 tokens and markdown with its heading 135, the file
// costs 135.
uint64_t file_cost(const FileContext& file, FileRole role, bool opens_section) {
  std::string markdown = markdown_file(file);
  if (opens_section) {
    markdown +=
        fmt::format("{}\n\n", role == FileRole::Target ? kTargetHeading : kDependencyHeading);
  }
  return larger_cost(compact_file(file, role), markdown);
}

std::optional<uint64_t> file_cost_within(const FileContext& file, FileRole role, bool opens_section,
                                         uint64_t room) {
  // Rejects a file whose content alone exceeds `room` before formatting both renderings.
  if (estimate_tokens(file.content) > room) return std::nullopt;
  const uint64_t cost = file_cost(file, role, opens_section);
  if (cost > room) return std::nullopt;
  return cost;
}

uint64_t peripheral_cost(const FileSummary& file, bool opens_section) {
  std::string compact = compact_peripheral(file);
  std::string markdown = markdown_peripheral(file);
  // The extra newline added with each heading stands for the blank line that closes the section in
  // the renderings.
  if (opens_section) {
    compact += fmt::format("{}\n", kPeripheralCompact);
    markdown += fmt::format("{}\n", kPeripheralMarkdown);
  }
  return larger_cost(compact, markdown);
}

uint64_t impact_cost(std::string_view impact) {
  return larger_cost(compact_impact(impact), markdown_impact(impact));
}

std::string TaskContext::to_compact() const {
  // This header line is not charged by any cost function here, so budgeting must allow for it
  // separately.
  std::string out = fmt::format("CTX {}/{} tokens, intent: {}\n\n", total_tokens, budget, intent);
  for (const FileContext& file : target_files) out += compact_file(file, FileRole::Target);
  for (const FileContext& file : dependency_files) out += compact_file(file, FileRole::Dependency);
  if (!peripheral_files.empty()) {
    out += kPeripheralCompact;
    for (const FileSummary& file : peripheral_files) out += compact_peripheral(file);
    out += "\n";
  }
  // Impact text is optional and is rendered after the peripheral list in both forms.
  if (impact) out += compact_impact(*impact);
  append_skipped(out, skipped);
  return out;
}

std::string TaskContext::to_markdown() const {
  std::string out =
      fmt::format("# Task Context ({}/{} tokens, intent: {})\n\n", total_tokens, budget, intent);
  // Targets come before dependencies in both renderings, matching the order `to_compact` uses.
  append_markdown_files(out, kTargetHeading, target_files);
  append_markdown_files(out, kDependencyHeading, dependency_files);
  if (!peripheral_files.empty()) {
    out += kPeripheralMarkdown;
    for (const FileSummary& file : peripheral_files) out += markdown_peripheral(file);
    out += "\n";
  }
  if (impact) out += markdown_impact(*impact);
  append_skipped(out, skipped);
  return out;
}

}  // namespace tw::capsule
