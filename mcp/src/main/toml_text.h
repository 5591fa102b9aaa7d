// Text for printed TOML: values as basic strings and free text for comments, safe whatever bytes
// a repository's names and paths hold.
#pragma once

#include <string>
#include <string_view>

namespace tw::cli {

/// The text as a TOML basic string in double quotes: `"` and `\` escaped with a backslash, control
/// characters (U+0000 to U+001F, U+007F to U+009F) as \b, \t, \n, \f, \r or \uXXXX; invalid UTF-8
/// replaced by U+FFFD.
std::string toml_basic_string(std::string_view text);

/// The text for a TOML comment: control characters other than tab escaped as in a basic string,
/// so that the comment stays on its line; invalid UTF-8 replaced by U+FFFD.
std::string toml_comment_text(std::string_view text);

}  // namespace tw::cli
