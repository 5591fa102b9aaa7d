// The agent instruction section of CLAUDE.md: Markdown between two markers, built from the
// project rules. Everything outside the markers belongs to the user and is kept byte for byte.
#pragma once

#include "tw/core/config.h"
#include "tw/core/safe_file.h"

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

/// What `ensure_claude_md` did, for the command to print: a report line for standard output and
/// a warning for standard error, each empty when there is none (both texts without a line end).
struct ClaudeMdOutcome {
  std::string report;
  std::string warning;
};

/// Creates or updates the section in <root>/CLAUDE.md through the safe file access: a link is
/// kept and its target inside the root written (a link leading out of the root is left alone),
/// the file's mode is kept. Prints nothing and never fails: a file it cannot read or write is
/// left unchanged with a warning.
ClaudeMdOutcome ensure_claude_md(const std::filesystem::path& root, const Config& config);

}  // namespace tw::cli
