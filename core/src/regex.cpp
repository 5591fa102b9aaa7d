/*
 * Compiles RE2 patterns, optionally first rewriting \d, \w, \s and their uppercase negations into
 * explicit Unicode class bodies. translate_unicode_classes walks the pattern once, tracking
 * whether it is inside a bracket class. It copies \Q...\E literal runs, other escapes and POSIX
 * [:name:] classes unchanged. compile then returns a null Regex whenever RE2 rejects the text.
 */
#include "tw/core/regex.h"

namespace tw::regex {

namespace {

// White_Space, written out: RE2 has no \p{White_Space}.
constexpr std::string_view kSpaceSet =
    "\\x{09}-\\x{0D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";
constexpr std::string_view kWordSet = "\\p{L}\\p{Nl}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kDigitSet = "\\p{Nd}";

// An empty view means the escape is not a class shorthand, and the caller copies it unchanged.
std::string_view class_body(char escape) {
  switch (escape) {
    case 'd':
      return kDigitSet;
    case 'w':
      return kWordSet;
    case 's':
      return kSpaceSet;
    default:
      return {};
  }
}

}  // namespace

std::string translate_unicode_classes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 16);
  bool in_class = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // A lone trailing backslash does not enter this branch and is copied as an ordinary character.
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == 'Q') {  // \Q...\E is literal text: copy it unchanged
        const size_t end = pattern.find("\\E", i + 2);
        // A \Q without a closing \E runs to the end of the pattern.
        const size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
        out.append(pattern.substr(i, stop - i));
        i = stop;
        continue;
      }
      // OR-ing with 0x20 lowers an ASCII letter, so 'D' becomes 'd' and marks a negation; outside
      // a class, \D becomes [^\p{Nd}].
      const char lower = static_cast<char>(next | 0x20);
      const bool negated = next >= 'A' && next <= 'Z';
      const std::string_view body = class_body(lower);
      if (!body.empty()) {
        // Inside a class the body is spliced in directly, so [a\d] becomes [a\p{Nd}].
        if (in_class && !negated) {
          out.append(body);
        } else if (!in_class) {
          out += negated ? "[^" : "[";
          out.append(body);
          out += ']';
        } else {
          out.append(pattern.substr(i, 2));  // a negated class inside a class stays ASCII
        }
        i += 2;
        continue;
      }
      // Any other escape is copied as a pair, so an escaped "[" or "]" or "\\" never opens or
      // closes a class and never starts a further escape.
      out.append(pattern.substr(i, 2));
      i += 2;
      continue;
    }
    if (!in_class && c == '[') {
      in_class = true;
      out += c;
      ++i;
      // A "]" right after "[" or "[^" is a literal member, not the end of the class.
      if (i < pattern.size() && pattern[i] == '^') out += pattern[i++];
      if (i < pattern.size() && pattern[i] == ']') out += pattern[i++];
      continue;
    }
    // A POSIX class inside brackets is copied whole so that its "]" does not end the outer class.
    if (in_class && c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      const size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        out.append(pattern.substr(i, end + 2 - i));
        i = end + 2;
        continue;
      }
    }
    if (in_class && c == ']') in_class = false;
    out += c;
    ++i;
  }
  return out;
}

Regex compile(std::string_view pattern, bool unicode_classes) {
  re2::RE2::Options options;
  // Keeps RE2 from writing its own message to standard error when a pattern does not compile.
  options.set_log_errors(false);
  const std::string text =
      unicode_classes ? translate_unicode_classes(pattern) : std::string(pattern);
  auto compiled = std::make_shared<const re2::RE2>(text, options);
  if (!compiled->ok()) return nullptr;
  return compiled;
}

}  // namespace tw::regex
