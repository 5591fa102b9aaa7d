// The agent instruction section of CLAUDE.md: Markdown between two markers, built from the
// project rules. Everything outside the markers belongs to the user and is kept byte for byte.
#pragma once

#include "tw/core/config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::cli {

inline constexpr std::string_view kClaudeStartMarker = "<!-- tarn-wick:auto -->";
inline constexpr std::string_view kClaudeEndMarker = "<!-- /tarn-wick:auto -->";

/// The section, from the start marker to the end marker (no line end after it).
std::string claude_section(const ProjectRules& rules);

/// What placing `section` into an existing file text gives, with the report line
/// ("Updated ...", "Added ..."); none when the text must not be changed (a start marker without
/// an end marker after it).
struct PlacedSection {
  std::string text;
  std::string_view report;
};
std::optional<PlacedSection> place_claude_section(std::string_view existing,
                                                  std::string_view section);

/// Creates or updates the section in <root>/CLAUDE.md and prints what it did. The file is
/// replaced through a temporary file and a rename; a failed write leaves it unchanged and prints
/// a warning on standard error. Never fails.
void ensure_claude_md(const std::filesystem::path& root, const Config& config);

}  // namespace tw::cli
