// The task context's two renderings; files refused for reading are listed at the end of both.
#include "tw/core/table_cell.h"
#include "tw/search/task_context.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tw::capsule {

namespace {

std::string keys_suffix(const std::vector<std::string>& keys) {
  return keys.empty() ? std::string() : fmt::format(", keys: {}", fmt::join(keys, ", "));
}

std::string first_exports(const std::vector<std::string>& exports) {
  const size_t shown = std::min<size_t>(exports.size(), 5);
  return fmt::format("{}", fmt::join(exports.begin(), exports.begin() + shown, ", "));
}

void append_skipped(std::string& out, const std::vector<search::SkippedFile>& skipped) {
  for (const search::SkippedFile& file : skipped) {
    fmt::format_to(std::back_inserter(out), "Skipped {}: {}\n", file.path, file.reason);
  }
}

void append_markdown_files(std::string& out, std::string_view heading,
                           const std::vector<FileContext>& files) {
  if (files.empty()) return;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "{}\n\n", heading);
  for (const FileContext& file : files) {
    fmt::format_to(it, "### `{}` (~{} tokens)\n", file.path, file.tokens);
    if (!file.key_symbols.empty()) {
      fmt::format_to(it, "Key symbols: {}\n", fmt::join(file.key_symbols, ", "));
    }
    fmt::format_to(it, "```\n{}\n```\n\n", file.content);
  }
}

}  // namespace

std::string TaskContext::to_compact() const {
  std::string out = fmt::format("CTX {}/{} tokens, intent: {}\n\n", total_tokens, budget, intent);
  auto it = std::back_inserter(out);
  for (const FileContext& file : target_files) {
    fmt::format_to(it, "[T] {} (~{}tok, {}{})\n{}\n\n", file.path, file.tokens, file.detail,
                   keys_suffix(file.key_symbols), file.content);
  }
  for (const FileContext& file : dependency_files) {
    fmt::format_to(it, "[D] {} (skeleton{})\n{}\n\n", file.path, keys_suffix(file.key_symbols),
                   file.content);
  }
  if (!peripheral_files.empty()) {
    out += "[~] Peripheral:\n";
    for (const FileSummary& file : peripheral_files) {
      const std::string exports =
          file.exports.empty() ? std::string() : " exports: " + first_exports(file.exports);
      fmt::format_to(it, "  {} ({}sym{})\n", file.path, file.symbol_count, exports);
    }
    out += "\n";
  }
  if (impact) fmt::format_to(it, "Impact: {}\n", *impact);
  append_skipped(out, skipped);
  return out;
}

std::string TaskContext::to_markdown() const {
  std::string out =
      fmt::format("# Task Context ({}/{} tokens, intent: {})\n\n", total_tokens, budget, intent);
  append_markdown_files(out, "## Target Files (full source - edit these)", target_files);
  append_markdown_files(out, "## Dependencies (skeleton - understand interfaces)",
                        dependency_files);
  auto it = std::back_inserter(out);
  if (!peripheral_files.empty()) {
    out += "## Peripheral (file list - awareness only)\n\n";
    out += "| File | Symbols | Exports |\n|------|---------|--------|\n";
    for (const FileSummary& file : peripheral_files) {
      const std::string exports = file.exports.empty() ? "-" : first_exports(file.exports);
      fmt::format_to(it, "| `{}` | {} | {} |\n", table::table_cell(file.path), file.symbol_count,
                     table::table_cell(exports));
    }
    out += "\n";
  }
  if (impact) fmt::format_to(it, "## Impact Analysis\n\n{}\n\n", *impact);
  append_skipped(out, skipped);
  return out;
}

}  // namespace tw::capsule
