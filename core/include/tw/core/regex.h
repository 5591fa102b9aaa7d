// Regular expressions on RE2: linear time, safe on hostile input. `compile` uses the engine's
// default options (case-sensitive, UTF-8, "^"/"$" at the ends of the whole text, "." not matching
// a line feed) and, on request, gives `\d`, `\w`, `\s` their Unicode meaning (RE2's are ASCII).
// A compiled expression is immutable and may be matched from several threads at once.
#pragma once

#include <memory>
#include <re2/re2.h>
#include <string>
#include <string_view>

namespace tw::regex {

using Regex = std::shared_ptr<const re2::RE2>;

/// The compiled pattern, or null when it does not compile (syntax or size limits); never logs.
Regex compile(std::string_view pattern, bool unicode_classes = true);

/// The pattern with `\d \D \w \W \s \S` rewritten into Unicode property classes.
std::string translate_unicode_classes(std::string_view pattern);

}  // namespace tw::regex
