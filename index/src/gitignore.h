// Git's ignore-file pattern language, matched byte for byte: negation, anchoring, "**", a
// trailing "/" for directories only, "*", "?", bracket expressions and backslash escapes. A
// matcher holds the patterns of one file together with the directory they are relative to, an
// index that tells which patterns can match a path, and the matching work done so far: past
// `step_budget` glob steps it warns once and its patterns no longer apply (a committed ignore
// file must not make every walk crawl). Copies share the index and the work; any thread.
#pragma once

#include "tw/core/safe_file.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw::index::gitignore {

struct GlobToken {
  enum class Kind : uint8_t { Literal, AnyByte, Star, Class };
  Kind kind = Kind::Literal;
  unsigned char byte = 0;
  /// For Class: the bytes the expression accepts (negation already applied).
  std::bitset<256> set;
};

/// One "/"-separated part of a pattern; `double_star` stands for any number of whole parts.
struct GlobSegment {
  bool double_star = false;
  std::vector<GlobToken> tokens;
};

struct Pattern {
  /// Anchored patterns match the path below the matcher's directory part by part; the others
  /// have one segment matched against the last component of the path.
  std::vector<GlobSegment> segments;
  bool anchored = false;
  bool negated = false;
  bool dir_only = false;
};

enum class Match { None, Ignore, Whitelist };

struct Prefilter;

/// The matching work of one matcher and its copies.
struct MatchWork {
  /// Patterns tried against a path.
  std::atomic<uint64_t> attempts{0};
  /// Glob steps taken (a step compares one pattern token or part with one byte or part).
  std::atomic<uint64_t> steps{0};
  std::atomic<bool> exhausted{false};
};

/// Far more than the ignore files of any real tree cost a walk of it.
inline constexpr uint64_t kMatchStepBudget = uint64_t{1} << 28;

struct Matcher {
  /// Absolute directory the patterns are relative to, without a trailing "/" ("" for "/").
  std::string base;
  std::vector<Pattern> patterns;
  /// The file the patterns came from, as warnings name it ("" when parsed from text).
  std::string source;
  /// Built by `parse`; without it every pattern is tried.
  std::shared_ptr<const Prefilter> prefilter;
  std::shared_ptr<MatchWork> work = std::make_shared<MatchWork>();
  uint64_t step_budget = kMatchStepBudget;
};

/// Parses one line of an ignore file; false for blank lines, comments and unusable lines.
bool parse_line(std::string_view line, Pattern& out);

/// Parses the text of an ignore file (a UTF-8 byte order mark is skipped, "\r\n" ends lines).
Matcher parse(std::string base, std::string_view content);

/// Reads (through `read_ignore_text`) and parses an ignore file; an empty matcher when the file
/// cannot be read.
Matcher load(std::string base, const std::filesystem::path& file, const safe_file::Root& root);

/// The decision of the last pattern that matches `rel_path` (relative to the matcher's base);
/// None once the matcher's work passed its budget.
Match match(const Matcher& matcher, std::string_view rel_path, bool is_dir);

/// Whether an anchored pattern can match a path strictly below `rel_path` (relative to the
/// matcher's base); false for an unanchored one, which may match below any path.
bool may_match_below(const Pattern& pattern, std::string_view rel_path);

/// Whether one glob segment matches one path component.
bool match_segment(const std::vector<GlobToken>& tokens, std::string_view text);

}  // namespace tw::index::gitignore
