// The project configuration `.tarn-wick.toml`: every key optional with a built-in default.
// `Config::load` never fails: a missing file gives the defaults silently, an unreadable one the
// defaults with a warning. What a readable file holds is kept wherever it can be: a bad value
// leaves only its own key at the default, a line that breaks the TOML syntax is left out, and an
// unknown key is skipped, each with a warning; out-of-range values are clamped with a warning.
#pragma once

#include "tw/core/result.h"
#include "tw/core/rules.h"
#include "tw/core/types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

namespace config {
std::string default_data_dir();
std::string default_transport();
/// The 30 built-in ignore patterns, in their fixed order.
std::vector<std::string> default_ignore_patterns();
/// The largest `max_file_size` accepted, whatever a configuration file asks; a 0 (no limit) in
/// the file stands for it. Indexing one file costs up to a few hundred bytes of memory per byte
/// of a dense file (a call every four bytes), so a file this size stays well under 1 GB.
inline constexpr uint64_t kMaxFileSizeAccepted = 2000000;
}  // namespace config

struct ParsedConfig;

struct Config {
  uint64_t max_context_tokens = 8000;
  SkeletonDetail skeleton_detail = SkeletonDetail::Standard;
  std::vector<std::string> ignore_patterns = config::default_ignore_patterns();
  std::string data_dir = config::default_data_dir();
  std::string transport = config::default_transport();
  bool auto_index = true;
  bool watch = true;
  uint64_t watch_debounce_ms = 2000;
  ProjectRules rules;
  /// 0 means no limit.
  uint64_t max_files = 0;
  /// Largest file size in bytes that is read. A loaded 0 (no limit) becomes the largest size
  /// accepted; another value outside 1024..=2000000 is clamped into that range.
  uint64_t max_file_size = 1048576;
  bool filter_secrets = true;
  std::vector<std::string> priority_paths;
  std::vector<std::string> depriority_paths;
  double pagerank_damping = 0.85;
  uint64_t pagerank_iterations = 20;
  double pivot_budget_ratio = 0.55;
  double adjacent_budget_ratio = 0.30;
  uint64_t max_pivots = 5;
  /// The keys the file set, in the reader's key order; empty when there is no file or it failed
  /// to parse. A tool whose own default differs from a key's default takes the key's value only
  /// when the file set it.
  std::vector<std::string> keys_set;

  /// The validated settings of the repository at `root`; never fails.
  static Config load(const std::filesystem::path& root);
  /// Every key at its default, not passed through validation.
  static Config defaults() { return Config{}; }
  /// Reads TOML text into a configuration, without validation: missing keys at their defaults,
  /// a key whose value is bad at its default, unknown keys skipped, and a line that breaks the
  /// TOML syntax left out (then the line before it when the reader stops at an empty line or at
  /// the end). Text that breaks the reader's bounds, or whose syntax fails on more than
  /// `kMaxSkippedLines` lines, gives every key its default. Never fails; the warnings, as `load`
  /// logs them, say what was passed over.
  static ParsedConfig parse_toml(std::string_view text);
  /// Most lines of broken syntax that `parse_toml` leaves out before it gives up on the text.
  static constexpr size_t kMaxSkippedLines = 16;
  /// The commented template that `init` writes.
  static std::string generate_default_config();

  /// Whether the file set `key`.
  bool sets(std::string_view key) const;

  /// Clamps out-of-range values, logging one warning per test that fires.
  void validate();

  friend bool operator==(const Config&, const Config&) = default;
};

/// A configuration read from TOML text, with what the reading passed over.
struct ParsedConfig {
  Config config;
  /// One text per bad value, unknown key and left-out line, in the order met; empty when the
  /// text was read whole.
  std::vector<std::string> warnings;
};

}  // namespace tw
