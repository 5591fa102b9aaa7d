/*
 * Builds the TarnWick section of a repository's CLAUDE.md from the project rules and writes it
 * into that file. `claude_section` assembles the text between the start and end markers: a fixed
 * tool table, then the layers, cross-layer bindings and entry points taken from the rules (each
 * passed through `rules_text`), then a fixed quick reference. `place_claude_section` either swaps
 * an existing marked section for the new one or inserts the section near the top.
 * `ensure_claude_md` reads the file under the root, creates it when it is missing, and writes back
 * the placed text. It turns each failure into a warning text instead of an error.
 */
#include "tw/mcp/claude_md.h"

#include "tw/core/table_cell.h"
#include "tw/core/text.h"

#include <fmt/format.h>

namespace tw::cli {

namespace {

// Fixed text; its trailing blank line keeps the rules headings that follow from joining the table.
constexpr std::string_view kToolTable =
    "| Tool | Use when | Example |\n"
    "|------|----------|--------|\n"
    "| `context` | Starting any task | `context task=\"fix login bug\"` |\n"
    "| `search` | Finding code | `search query=\"User\" kind=\"class\"` |\n"
    "| `navigate` | Understanding structure | `navigate action=\"deps\" symbol=\"Auth\"` |\n"
    "| `navigate` | Architecture overview | `navigate action=\"architecture\"` |\n"
    "| `status` | Checking index health | `status detail=\"full\"` |\n"
    "\n";

constexpr std::string_view kQuickReference =
    "### Quick Reference -- When to use what\n"
    "\n"
    "| Task | Best tool call |\n"
    "|------|---------------|\n"
    "| Fix a bug | `context task=\"fix the bug description\"` |\n"
    "| Add a feature | `context task=\"add X\" files=[\"path/to/file\"]` |\n"
    "| Understand code | `context task=\"how does X work?\" mode=\"skeleton\"` |\n"
    "| Find a function | `search query=\"functionName\"` |\n"
    "| Find patterns | `search query=\"async functions returning Promise\"` |\n"
    "| Check dependencies | `navigate action=\"deps\" symbol=\"ClassName\"` |\n"
    "| Full code audit | `navigate action=\"audit\"` |\n"
    "| Code quality check | `navigate action=\"smells\"` |\n"
    "| Onboarding | `navigate action=\"onboard\"` |\n"
    "| Improve indexer config | `improve_rules` |\n"
    "\n"
    "**Rules:** Always call `context` first. Use `search` instead of grep for symbols. Use "
    "`navigate action=\"deps\"` instead of manually tracing imports.\n";

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The section is read by the agent as instructions, so every text from the rules goes in only
// quoted (`text::quoted_data`), under a heading or label that names its source. A comment opener
// loses its bang-dash form too: a marker inside the rules' text would end the section early the
// next time CLAUDE.md is updated.
std::string rules_text(std::string_view text) {
  std::string out = text::quoted_data(text);
  // The search resumes at `at` itself, which no longer matches once replaced, so the loop ends;
  // "a<!--b" becomes "a< !--b". The replacement runs after quoting, on the text that is actually
  // emitted.
  for (size_t at = out.find("<!--"); at != std::string::npos; at = out.find("<!--", at)) {
    out.replace(at, 4, "< !--");
  }
  return out;
}

void append_layers(std::string& out, const ProjectRules& rules) {
  // With no layers the heading is left out as well, not printed over an empty table.
  if (rules.layers.empty()) return;
  out +=
      "### Architecture Layers (from .tarn-wick.toml)\n\n| Layer | Path | Description |\n"
      "|-------|------|-------------|\n";
  for (const Layer& layer : rules.layers) {
    // The paths are joined before quoting, so every path of one layer lands in a single cell, and
    // each cell is quoted first and then made table-safe.
    out += fmt::format("| {} | {} | {} |\n", table::table_cell(rules_text(layer.name)),
                       table::table_cell(rules_text(join(layer.paths, ", "))),
                       table::table_cell(rules_text(layer.description.value_or(""))));
  }
  out += "\n";
}

void append_bindings(std::string& out, const ProjectRules& rules) {
  if (rules.bindings.empty()) return;
  out +=
      "### Cross-Layer Calls (from .tarn-wick.toml)\n\nThe indexer detects these cross-layer "
      "patterns automatically:\n\n";
  for (const CrossLayerBinding& binding : rules.bindings) {
    // A binding without a description repeats its name in the last position.
    out += fmt::format("- {}: {} \xe2\x86\x92 {}\n", rules_text(binding.name),
                       rules_text(binding.pattern),
                       rules_text(binding.description.value_or(binding.name)));
  }
  out += "\n";
}

void append_entry_points(std::string& out, const ProjectRules& rules) {
  if (rules.entry_points.empty()) return;
  out += "### Key Entry Points (from .tarn-wick.toml)\n\n";
  for (const EntryPoint& entry : rules.entry_points) {
    // The layer note appears only for entries that name a layer; a missing description leaves the
    // text after the separator empty.
    const std::string layer =
        entry.layer ? fmt::format(" (layer {})", rules_text(*entry.layer)) : std::string();
    out += fmt::format("- {}{} \xe2\x80\x94 {}\n", rules_text(entry.symbol), layer,
                       rules_text(entry.description.value_or("")));
  }
  out += "\n";
}

}  // namespace

std::string claude_section(const ProjectRules& rules) {
  // The section starts with the start marker on a line of its own and ends with the end marker and
  // no line feed; the callers add the line feeds around it.
  std::string out = std::string(kClaudeStartMarker) + "\n";
  out += "## Code Intelligence (TarnWick MCP)\n\n";
  if (rules.description) {
    out += fmt::format("**Project description (from .tarn-wick.toml):** {}\n\n",
                       rules_text(*rules.description));
  }
  out +=
      "An MCP server `tarn-wick` is configured. **Use it BEFORE grep/read for code "
      "exploration.**\n\n";
  out += kToolTable;
  append_layers(out, rules);
  append_bindings(out, rules);
  append_entry_points(out, rules);
  out += kQuickReference;
  out += kClaudeEndMarker;
  return out;
}

std::optional<PlacedSection> place_claude_section(std::string_view existing,
                                                  std::string_view section) {
  const size_t start = existing.find(kClaudeStartMarker);
  if (start != std::string_view::npos) {
    // The first end marker after the start; an earlier stray end marker stays user text.
    const size_t end = existing.find(kClaudeEndMarker, start);
    // A start marker with no end marker after it gives no placement, and `ensure_claude_md` then
    // leaves the file unwritten.
    if (end == std::string_view::npos) return std::nullopt;
    std::string text(existing.substr(0, start));
    text += section;
    // Everything after the end marker, and everything before the start marker, is kept byte for
    // byte, so repeated runs replace only the marked section.
    text += existing.substr(end + kClaudeEndMarker.size());
    return PlacedSection{std::move(text), "Updated TarnWick section in CLAUDE.md"};
  }
  // The section goes after the first line only when the file opens with a '#' line that has a line
  // feed. For example, "# Proj\nbody" becomes "# Proj\n", a blank line, the section, a blank line
  // and then "body"; a lone "# Proj" with no line feed gets the section inserted before it.
  size_t insert_at = 0;
  const size_t first_line_end = existing.find('\n');
  if (!existing.empty() && existing.front() == '#' && first_line_end != std::string_view::npos) {
    insert_at = first_line_end + 1;
  }
  std::string text(existing.substr(0, insert_at));
  text += "\n";
  text += section;
  text += "\n\n";
  text += existing.substr(insert_at);
  return PlacedSection{std::move(text), "Added TarnWick instructions to CLAUDE.md"};
}

ClaudeMdOutcome ensure_claude_md(const std::filesystem::path& root, const Config& config) {
  constexpr std::string_view kName = "CLAUDE.md";
  // The path with its control characters made visible, used only inside the warning texts.
  const std::string shown = text::visible_controls((root / kName).native());
  const std::string section = claude_section(config.rules);
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  // Each failure comes back as a warning in the outcome's second part, never as an error, so the
  // caller goes on.
  if (!dir) return {{}, fmt::format("Warning: could not read {}: {}", shown, dir.error().message)};
  Result<std::string> existing = safe_file::read_setting_text(*dir, kName);
  // Only a missing file is created; any other read error falls through to the warning below.
  if (!existing && safe_file::is_missing(existing.error())) {
    // A new file holds just the section and one closing line feed.
    if (auto written = safe_file::write(*dir, kName, section + "\n"); !written) {
      return {{}, fmt::format("Warning: could not write {}: {}", shown, written.error().message)};
    }
    return {"Created CLAUDE.md with TarnWick instructions", {}};
  }
  if (!existing) {
    return {{}, fmt::format("Warning: could not read {}: {}", shown, existing.error().message)};
  }
  std::optional<PlacedSection> placed = place_claude_section(*existing, section);
  // No placement means no report and no warning, and nothing is written.
  if (!placed) return {};
  if (auto written = safe_file::write(*dir, kName, placed->text); !written) {
    return {{}, fmt::format("Warning: could not update {}: {}", shown, written.error().message)};
  }
  return {std::string(placed->report), {}};
}

}  // namespace tw::cli
