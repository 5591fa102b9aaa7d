/*
 * Holds the fixed expressions a pasted trace is scanned with, each compiled once on first use with
 * Unicode classes, where a pattern that does not compile fails the check.
 */
#include "patterns.h"

#include "tw/core/check.h"

namespace tw::error_trace {
namespace {

regex::Regex compile_fixed(std::string_view pattern) {
  regex::Regex compiled = regex::compile(pattern, /*unicode_classes=*/true);
  TW_CHECK(compiled != nullptr, "a fixed trace expression compiles");
  return compiled;
}

}  // namespace

const re2::RE2& file_line_re() {
  // A Python "File ..., line N" fills groups one and two; otherwise group three is the path with a
  // known extension, four its extension (not read by callers) and five the line.
  static const regex::Regex kFileLine =
      compile_fixed(R"re(File "([^"\n]+)", line (\d+))re"
                    R"re(|(\S+\.(ts|js|py|rs|go|java|cpp|cc|cxx|hpp|h|cs)):(?:line )?(\d+))re");
  return *kFileLine;
}

const std::array<regex::Regex, 5>& func_patterns() {
  // Each pattern captures one name: an "at" call, an "in" function or a "::" path.
  static const std::array<regex::Regex, 5> kPatterns = {
      compile_fixed(R"(at\s+(?:(?:new\s+)?(\w[\w.]*)))"),
      compile_fixed(R"(in\s+(\w+))"),
      compile_fixed(R"((\w+(?:::\w+)+))"),
      compile_fixed(R"((\w+(?:::\w+)+)\s*\()"),
      compile_fixed(R"(at\s+([\w.]+\.\w+)\s*\()"),
  };
  return kPatterns;
}

}  // namespace tw::error_trace
