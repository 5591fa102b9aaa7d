#include "tw/core/config.h"

#include "tw/core/error.h"
#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"

#include "log_targets.h"
#include "toml_reader.h"
#include "toml_shape.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fmt/format.h>
#include <optional>
#include <vector>

namespace tw {

namespace {

constexpr std::string_view kTarget = log_targets::core::kConfig;
constexpr std::string_view kFileName = ".tarn-wick.toml";

// Floats print in their shortest form (0.85, 1.2, 2); a NaN prints as NaN.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  return fmt::format("{}", value);
}

// Where the TOML reader stopped, and its message.
struct SyntaxError {
  /// Counted from 1; 0 when the reader named no position.
  size_t line = 0;
  std::string message;
};

Result<toml::table, SyntaxError> parse_document(std::string_view text) {
  try {
    return toml::parse(text, std::string_view(kFileName));
  } catch (const toml::parse_error& error) {
    const auto begin = error.source().begin;
    return fail(
        SyntaxError{begin.line, fmt::format("TOML parse error at line {}, column {}: {}",
                                            begin.line, begin.column, error.description())});
  }
}

// The lines of `text` as views without their line feeds.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The line to leave out for a syntax error at `line`: that line, or, when it holds nothing but
// blanks or lies past the end (an array or string left open), the last line before it that holds
// more. None when there is no such line.
std::optional<size_t> line_to_skip(std::string_view text, size_t line) {
  const std::vector<std::string_view> lines = split_lines(text);
  for (size_t number = std::min(line, lines.size()); number >= 1; --number) {
    if (lines[number - 1].find_first_not_of(" \t\r") != std::string_view::npos) return number;
  }
  return std::nullopt;
}

// `text` with line `number` (counted from 1) emptied; its line feed stays, so that the reader
// still names every later line by its number in the file.
std::string without_line(std::string_view text, size_t number) {
  std::string out;
  out.reserve(text.size());
  size_t current = 1;
  for (const char c : text) {
    if (c == '\n') ++current;
    if (current != number || c == '\n') out += c;
  }
  return out;
}

template <class T>
void clamp_range(T& value, T low, T high, std::string_view key, std::string_view range) {
  if (value >= low && value <= high) return;
  log::warn(kTarget, "{}={} is out of range ({}), clamping", key, value, range);
  value = value < low ? low : high;
}

}  // namespace

namespace config {

std::string default_data_dir() { return ".tarn-wick"; }
std::string default_transport() { return "line"; }

std::vector<std::string> default_ignore_patterns() {
  return {"node_modules", "target",      ".git",     ".tarn-wick", ".claude",       ".cursor",
          "__pycache__",  "vendor",      "dist",     "build",      "out",           ".venv",
          "venv",         ".tox",        "coverage", ".turbo",     ".cache",        ".next",
          ".nuxt",        ".svelte-kit", ".expo",    ".angular",   ".parcel-cache", "Pods",
          "DerivedData",  "Library",     "logs",     "*.log",      "*.min.js",      "*.map"};
}

}  // namespace config

ParsedConfig Config::parse_toml(std::string_view text) {
  ParsedConfig parsed;
  // The reader would recurse once per level of a deeply dotted key: refuse such text first.
  if (auto shape = toml_shape::check(text); !shape) {
    parsed.warnings.push_back(fmt::format("Failed to parse .tarn-wick.toml: TOML parse error: {}",
                                          shape.error().message));
    return parsed;
  }
  // A line that breaks the syntax is left out and the rest read again, so that one typing error
  // does not take every other setting (the ignore patterns above all) back to its default.
  std::string kept(text);
  std::vector<std::string> skipped;
  for (;;) {
    Result<toml::table, SyntaxError> document = parse_document(kept);
    if (document) {
      parsed.warnings = std::move(skipped);
      toml_reader::read_config(*document, parsed.config, parsed.warnings);
      return parsed;
    }
    const SyntaxError& error = document.error();
    const std::optional<size_t> line =
        skipped.size() < kMaxSkippedLines ? line_to_skip(kept, error.line) : std::nullopt;
    if (!line) {
      // Too broken to be the file the user meant: no setting of it is trusted.
      std::string warning = fmt::format("Failed to parse .tarn-wick.toml: {}", error.message);
      if (!skipped.empty()) {
        warning += fmt::format("; {} more lines do not parse, every key takes its default",
                               skipped.size());
      }
      parsed.warnings.push_back(std::move(warning));
      return parsed;
    }
    skipped.push_back(
        fmt::format("Failed to parse .tarn-wick.toml: {}; line {} left out", error.message, *line));
    kept = without_line(kept, *line);
  }
}

Config Config::load(const std::filesystem::path& root) {
  Config config;
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  Result<std::string> content = dir ? safe_file::read_setting_text(*dir, kFileName)
                                    : Result<std::string>(fail(std::move(dir).error()));
  if (!content) {
    // A missing file (a dangling link too) is silent; anything else that cannot be read warns.
    if (!safe_file::is_missing(content.error())) {
      log::warn(kTarget, "Failed to read .tarn-wick.toml: {}", content.error().message);
    }
  } else {
    ParsedConfig parsed = parse_toml(*content);
    for (const std::string& warning : parsed.warnings) log::warn(kTarget, "{}", warning);
    config = std::move(parsed.config);
  }
  config.validate();
  return config;
}

bool Config::sets(std::string_view key) const {
  return std::find(keys_set.begin(), keys_set.end(), key) != keys_set.end();
}

void Config::validate() {
  clamp_range<uint64_t>(max_context_tokens, 1, 200000, "max_context_tokens", "1..=200000");
  if (std::isnan(pagerank_damping)) {
    // A NaN damping would turn every PageRank score into NaN: reset it to the default.
    log::warn(kTarget, "pagerank_damping={} is out of range (0.0..=1.0), clamping",
              float_text(pagerank_damping));
    pagerank_damping = 0.85;
  } else if (pagerank_damping < 0.0 || pagerank_damping > 1.0) {
    log::warn(kTarget, "pagerank_damping={} is out of range (0.0..=1.0), clamping",
              float_text(pagerank_damping));
    pagerank_damping = pagerank_damping < 0.0 ? 0.0 : 1.0;
  }
  clamp_range<uint64_t>(pagerank_iterations, 1, 1000, "pagerank_iterations", "1..=1000");
  const double sum = pivot_budget_ratio + adjacent_budget_ratio;
  if (sum > 1.0) {
    log::warn(kTarget,
              "pivot_budget_ratio ({}) + adjacent_budget_ratio ({}) = {} exceeds 1.0, scaling "
              "down proportionally",
              float_text(pivot_budget_ratio), float_text(adjacent_budget_ratio), float_text(sum));
    pivot_budget_ratio /= sum;
    adjacent_budget_ratio /= sum;
  }
  clamp_range<uint64_t>(max_pivots, 1, 50, "max_pivots", "1..=50");
  clamp_range<uint64_t>(watch_debounce_ms, 100, 60000, "watch_debounce_ms", "100..=60000");
  // 0 asks for no limit, as the template says: it takes the largest size accepted, so that no
  // huge file of a clone can fill the memory of an index run.
  if (max_file_size == 0) max_file_size = config::kMaxFileSizeAccepted;
  clamp_range<uint64_t>(max_file_size, 1024, config::kMaxFileSizeAccepted, "max_file_size",
                        "1024..=2000000");
}

std::string Config::generate_default_config() {
  std::string out =
      "# TarnWick Configuration\n"
      "# Place this file as .tarn-wick.toml in your project root.\n"
      "\n"
      "# Maximum tokens for context capsule output\n"
      "max_context_tokens = 8000\n"
      "\n"
      "# Default skeleton detail: \"minimal\", \"standard\", or \"detailed\"\n"
      "skeleton_detail = \"standard\"\n"
      "\n"
      "# MCP transport: \"line\" (default, for Claude Code) or \"content-length\" (LSP-style)\n"
      "transport = \"line\"\n"
      "\n"
      "# Auto-index on startup\n"
      "auto_index = true\n"
      "\n"
      "# Enable file watching for auto-reindex on save\n"
      "watch = true\n"
      "\n"
      "# Debounce delay for file watcher (ms)\n"
      "watch_debounce_ms = 2000\n"
      "\n"
      "# Maximum file size to index (bytes, 0 = unlimited)\n"
      "max_file_size = 1048576\n"
      "\n"
      "# Maximum files to index (0 = unlimited)\n"
      "max_files = 0\n"
      "\n"
      "# Skip common secret files such as .env, id_rsa, *.pem, *.key.\n"
      "# Public templates such as .env.example are still indexed.\n"
      "filter_secrets = true\n"
      "\n"
      "# Additional paths to ignore (on top of .gitignore)\n"
      "ignore_patterns = [\n";
  const std::vector<std::string> builtin = config::default_ignore_patterns();
  // Built-in patterns 1 to 13, then 18, 19, 15, 28, 29 and 30 (counted from 1).
  constexpr size_t kTemplatePatterns[] = {1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                          11, 12, 13, 18, 19, 15, 28, 29, 30};
  for (size_t number : kTemplatePatterns) out += "    \"" + builtin[number - 1] + "\",\n";
  out +=
      "]\n"
      "\n"
      "# Optional retrieval hints. Priority paths are boosted; depriority paths are demoted.\n"
      "priority_paths = []\n"
      "depriority_paths = [\"generated\", \"vendor\", \"fixtures\"]\n"
      "\n"
      "# PageRank settings\n"
      "pagerank_damping = 0.85\n"
      "pagerank_iterations = 20\n"
      "\n"
      "# Capsule budget ratios (must sum to \xe2\x89\xa4"
      "1.0)\n"
      "pivot_budget_ratio = 0.55\n"
      "adjacent_budget_ratio = 0.30\n"
      "max_pivots = 5\n";
  return out;
}

}  // namespace tw
