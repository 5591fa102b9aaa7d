// Git's ignore-file pattern language, matched byte for byte: negation, anchoring, "**", a
// trailing "/" for directories only, "*", "?", bracket expressions and backslash escapes. A
// matcher holds the patterns of one file together with the directory they are relative to.
#pragma once

#include "tw/core/safe_file.h"

#include <bitset>
#include <cstdint>
#include <filesystem>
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

struct Matcher {
  /// Absolute directory the patterns are relative to, without a trailing "/" ("" for "/").
  std::string base;
  std::vector<Pattern> patterns;
};

/// Parses one line of an ignore file; false for blank lines, comments and unusable lines.
bool parse_line(std::string_view line, Pattern& out);

/// Parses the text of an ignore file (a UTF-8 byte order mark is skipped, "\r\n" ends lines).
Matcher parse(std::string base, std::string_view content);

/// Reads (through `read_ignore_text`) and parses an ignore file; an empty matcher when the file
/// cannot be read.
Matcher load(std::string base, const std::filesystem::path& file, const safe_file::Root& root);

/// The decision of the last pattern that matches `rel_path` (relative to the matcher's base).
Match match(const Matcher& matcher, std::string_view rel_path, bool is_dir);

/// Whether one glob segment matches one path component.
bool match_segment(const std::vector<GlobToken>& tokens, std::string_view text);

}  // namespace tw::index::gitignore
