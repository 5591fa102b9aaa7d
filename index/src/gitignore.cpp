/*
 * Compiles the lines of an ignore file into glob patterns and decides, git's way, whether a path
 * below the matcher's base is ignored. `parse` splits the text into lines, `parse_line` turns each
 * into segments of tokens via `compile_segment` and `parse_class`, and the prefilter index is
 * built last over the finished pattern list. `match` tries candidate patterns from the highest
 * index down and returns the first decision, so the last matching line of the file wins. Each
 * attempt's glob steps go into the shared `MatchWork` through `spend`; once the total passes
 * `step_budget`, the matcher and all its copies answer None.
 */
#include "gitignore.h"

#include "tw/core/log.h"
#include "tw/core/text.h"

#include "glob_prefilter.h"
#include "ignore_file.h"
#include "log_targets.h"

#include <optional>

namespace tw::index::gitignore {
namespace {

using Kind = GlobToken::Kind;

constexpr std::string_view kTarget = log_targets::index::kIndexer;

// ASCII only: bytes from 0x80 up belong to no class, and an unknown class name adds nothing to the
// set.
bool posix_class_has(std::string_view name, unsigned char c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  if (name == "alpha") return upper || lower;
  if (name == "digit") return digit;
  if (name == "alnum") return upper || lower || digit;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  // Covers tab, newline, vertical tab, form feed and carriage return besides the space.
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "print") return c >= 0x20 && c < 0x7f;
  if (name == "graph") return c > 0x20 && c < 0x7f;
  if (name == "punct") return c > 0x20 && c < 0x7f && !upper && !lower && !digit;
  return false;
}

// Parses a bracket expression starting at glob[pos] == '['. On success sets `token` and moves
// `pos` past the closing ']'; false when the expression never closes (the '[' is then literal).
bool parse_class(std::string_view glob, size_t& pos, GlobToken& token) {
  size_t i = pos + 1;
  bool negate = false;
  if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
    negate = true;
    ++i;
  }
  std::bitset<256> set;
  bool first = true;
  while (i < glob.size()) {
    unsigned char c = static_cast<unsigned char>(glob[i]);
    // A ']' first in the expression (right after '[' or the negation) is a member, not the end:
    // "[]a]" accepts ']' and 'a'.
    if (c == ']' && !first) break;
    first = false;
    // Without a closing ":]" the '[' is taken as a plain member.
    if (c == '[' && i + 1 < glob.size() && glob[i + 1] == ':') {
      const size_t close = glob.find(":]", i + 2);
      if (close != std::string_view::npos) {
        const std::string_view name = glob.substr(i + 2, close - i - 2);
        for (int b = 0; b < 256; ++b) {
          if (posix_class_has(name, static_cast<unsigned char>(b))) set.set(b);
        }
        i = close + 2;
        continue;
      }
    }
    if (c == '\\' && i + 1 < glob.size()) c = static_cast<unsigned char>(glob[++i]);
    // A '-' just before ']' is literal ("[a-]" accepts 'a' and '-'); a range whose high byte is
    // below its low one adds nothing.
    if (i + 2 < glob.size() && glob[i + 1] == '-' && glob[i + 2] != ']') {
      unsigned char high = static_cast<unsigned char>(glob[i + 2]);
      size_t next = i + 3;
      if (high == '\\' && i + 3 < glob.size()) {
        high = static_cast<unsigned char>(glob[i + 3]);
        next = i + 4;
      }
      for (int b = c; b <= high; ++b) set.set(b);
      i = next;
      continue;
    }
    set.set(c);
    ++i;
  }
  // The expression never closed; `pos` is left unchanged so the caller treats '[' as a literal.
  if (i >= glob.size()) return false;
  if (negate) set.flip();
  // Cleared after negation, so even "[!a]" never matches a separator.
  set.reset('/');
  token.kind = Kind::Class;
  token.set = set;
  pos = i + 1;
  return true;
}

std::vector<GlobToken> compile_segment(std::string_view glob) {
  std::vector<GlobToken> tokens;
  size_t pos = 0;
  while (pos < glob.size()) {
    const char c = glob[pos];
    GlobToken token;
    if (c == '*') {
      ++pos;
      // Adjacent stars collapse into one token; "a**b" inside one part behaves as "a*b".
      if (!tokens.empty() && tokens.back().kind == Kind::Star) continue;
      token.kind = Kind::Star;
    } else if (c == '?') {
      token.kind = Kind::AnyByte;
      ++pos;
    } else if (c == '[' && parse_class(glob, pos, token)) {
      // parse_class moved pos.
    } else if (c == '\\' && pos + 1 < glob.size()) {
      token.byte = static_cast<unsigned char>(glob[pos + 1]);
      pos += 2;
    } else {
      token.byte = static_cast<unsigned char>(c);
      ++pos;
    }
    tokens.push_back(token);
  }
  return tokens;
}

bool token_accepts(const GlobToken& token, unsigned char c) {
  switch (token.kind) {
    case Kind::Literal:
      return token.byte == c;
    case Kind::AnyByte:
      return c != '/';
    case Kind::Class:
      return token.set.test(c);
    case Kind::Star:
      return false;
  }
  return false;
}

// Greedy match with a single backtrack point: on a mismatch the last star takes one more byte and
// matching resumes after it, but a star never takes a '/'. Example "*.o" on "a.o": '.' fails on
// 'a', the star takes 'a', then '.' and 'o' match. Each loop pass counts one step.
bool segment_matches(const std::vector<GlobToken>& tokens, std::string_view text, uint64_t& steps) {
  size_t t = 0, i = 0;
  size_t star_t = tokens.size(), star_i = 0;
  while (i < text.size()) {
    ++steps;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (t < tokens.size() && tokens[t].kind == Kind::Star) {
      star_t = t++;
      star_i = i;
    } else if (t < tokens.size() && token_accepts(tokens[t], c)) {
      ++t;
      ++i;
    } else if (star_t != tokens.size() && text[star_i] != '/') {
      t = star_t + 1;
      i = ++star_i;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Kind::Star) ++t;
  return t == tokens.size();
}

// Removes trailing blanks unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    size_t backslashes = 0;
    while (backslashes + 1 < end && line[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Using `<=` yields a final empty part after a trailing slash: "a/" gives "a" and "", and ""
  // gives one empty part.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Parts of an anchored pattern against the parts of a path: "**" parts stand for any number of
// whole path parts, matched with the same single-backtrack scheme as "*" inside a part.
bool match_parts(const std::vector<GlobSegment>& segments,
                 const std::vector<std::string_view>& parts, uint64_t& steps) {
  // On a mismatch the last "**" absorbs one more whole part; "**" left at the end matches nothing.
  size_t s = 0, p = 0;
  size_t star_s = segments.size(), star_p = 0;
  while (p < parts.size()) {
    ++steps;
    if (s < segments.size() && segments[s].double_star) {
      star_s = s++;
      star_p = p;
    } else if (s < segments.size() && segment_matches(segments[s].tokens, parts[p], steps)) {
      ++s;
      ++p;
    } else if (star_s != segments.size()) {
      s = star_s + 1;
      p = ++star_p;
    } else {
      return false;
    }
  }
  while (s < segments.size() && segments[s].double_star) ++s;
  return s == segments.size();
}

std::string_view last_part(std::string_view rel_path) {
  const size_t slash = rel_path.rfind('/');
  return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

bool pattern_matches(const Pattern& pattern, std::string_view rel_path, uint64_t& steps) {
  if (!pattern.anchored) {
    // An unanchored pattern always has exactly one segment, built that way by `parse_line`.
    return segment_matches(pattern.segments.front().tokens, last_part(rel_path), steps);
  }
  return match_parts(pattern.segments, split_parts(rel_path), steps);
}

// Adds one pattern's steps to the matcher's work; true when that passes the budget for the
// first time, with the one warning said.
bool spend(const Matcher& matcher, uint64_t steps) {
  // Counters are relaxed; the `exchange` alone makes the warning appear once across threads and
  // copies.
  matcher.work->attempts.fetch_add(1, std::memory_order_relaxed);
  const uint64_t total = matcher.work->steps.fetch_add(steps, std::memory_order_relaxed) + steps;
  if (total <= matcher.step_budget) return false;
  if (matcher.work->exhausted.exchange(true)) return true;
  // Text parsed without a file has no source, so the base directory names it.
  const std::string& shown = matcher.source.empty() ? matcher.base : matcher.source;
  log::warn(kTarget,
            "Ignore file {} needs more than {} glob steps of matching; its {} patterns are no "
            "longer applied",
            text::to_valid_utf8(shown), matcher.step_budget, matcher.patterns.size());
  return true;
}

}  // namespace

// Steps counted here are dropped and not charged to any budget.
bool match_segment(const std::vector<GlobToken>& tokens, std::string_view text) {
  uint64_t steps = 0;
  return segment_matches(tokens, text, steps);
}

// Pattern "a/b/c" against "a" gives true (more segments than parts); against "x" false; any "**"
// reached among the parts gives true.
bool may_match_below(const Pattern& pattern, std::string_view rel_path) {
  if (!pattern.anchored) return false;
  const std::vector<std::string_view> parts = split_parts(rel_path);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i >= pattern.segments.size()) return false;
    if (pattern.segments[i].double_star) return true;
    if (!match_segment(pattern.segments[i].tokens, parts[i])) return false;
  }
  return pattern.segments.size() > parts.size();
}

bool parse_line(std::string_view line, Pattern& out) {
  // Checked before trimming; "\#" and "\!" escape these, and `compile_segment` makes the
  // backslash's byte a literal.
  if (line.empty() || line.front() == '#') return false;
  line = trim_trailing_spaces(line);
  Pattern pattern;
  if (!line.empty() && line.front() == '!') {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  // Removed before the anchoring test, so "foo/" stays unanchored and matches a directory named
  // foo at any depth.
  if (!line.empty() && line.back() == '/') {
    pattern.dir_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) return false;
  // Any slash left, a leading one included, anchors the pattern to the base.
  pattern.anchored = line.find('/') != std::string_view::npos;
  if (!pattern.anchored) {
    pattern.segments.push_back({false, compile_segment(line)});
    out = std::move(pattern);
    return true;
  }
  // Dropped so the first part lines up with the first path component.
  if (line.front() == '/') line.remove_prefix(1);
  const std::vector<std::string_view> parts = split_parts(line);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "**") {
      // A trailing "/**" matches everything inside, but not the directory itself.
      if (i + 1 == parts.size() && i > 0) pattern.segments.push_back({false, compile_segment("*")});
      // Consecutive "**" parts collapse to one.
      if (pattern.segments.empty() || !pattern.segments.back().double_star) {
        pattern.segments.push_back({true, {}});
      }
      continue;
    }
    pattern.segments.push_back({false, compile_segment(parts[i])});
  }
  out = std::move(pattern);
  return true;
}

Matcher parse(std::string base, std::string_view content) {
  Matcher matcher;
  matcher.base = std::move(base);
  // UTF-8 byte order mark.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Pattern pattern;
    if (parse_line(line, pattern)) matcher.patterns.push_back(std::move(pattern));
    // Steps past the '\n'; a final line without one ends the loop at `content.size() + 1`.
    pos = end + 1;
  }
  // Built after every pattern is in place, since the index stores positions in `patterns`.
  matcher.prefilter = std::make_shared<const Prefilter>(build_prefilter(matcher.patterns));
  return matcher;
}

Matcher load(std::string base, const std::filesystem::path& file, const safe_file::Root& root) {
  std::optional<std::string> text = read_ignore_text(root, file);
  // An unreadable file gives a matcher with no patterns and an empty `source`.
  if (!text) return parse(std::move(base), "");
  Matcher matcher = parse(std::move(base), *text);
  matcher.source = file.native();
  return matcher;
}

Match match(const Matcher& matcher, std::string_view rel_path, bool is_dir) {
  // Once exhausted, no further steps are spent on this matcher or its copies.
  if (matcher.patterns.empty() || matcher.work->exhausted.load(std::memory_order_relaxed)) {
    return Match::None;
  }
  const auto decide = [&](const Pattern& pattern, Match& out) {
    // Skipped without spending any steps.
    if (pattern.dir_only && !is_dir) return false;
    uint64_t steps = 0;
    const bool matched = pattern_matches(pattern, rel_path, steps);
    // Steps are charged whether or not the pattern matched; crossing the budget ends the search
    // with None.
    if (spend(matcher, steps)) {
      out = Match::None;
      return true;
    }
    if (!matched) return false;
    out = pattern.negated ? Match::Whitelist : Match::Ignore;
    return true;
  };
  Match result = Match::None;
  if (!matcher.prefilter) {
    // Without an index every pattern is tried, from the last line back.
    for (auto it = matcher.patterns.rbegin(); it != matcher.patterns.rend(); ++it) {
      if (decide(*it, result)) return result;
    }
    return Match::None;
  }
  std::vector<uint32_t> tried;
  // Indices come back in descending order with duplicates removed, keeping last-line-wins.
  candidates(*matcher.prefilter, rel_path, last_part(rel_path), tried);
  for (const uint32_t index : tried) {
    if (decide(matcher.patterns[index], result)) return result;
  }
  return Match::None;
}

}  // namespace tw::index::gitignore
