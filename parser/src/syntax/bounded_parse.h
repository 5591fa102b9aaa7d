// Parsing one text within a deadline. The runtime's own timeout is checked only between parse
// actions, never while the lexer reads one token, so a file that is one huge token (a comment,
// a string, an identifier of many megabytes) would run past it. Here the text is handed to the
// runtime in chunks and the deadline is checked at each one as well.
#pragma once

#include "syntax/handles.h"

#include <chrono>
#include <string_view>

namespace tw::syntax {

/// The tree of `text` parsed with the grammar already set on `parser`, or null when the parse
/// fails, the text is longer than the runtime can address, or the deadline passes before the end
/// (between parse actions, by the runtime's own timeout if one is set, or when the lexer asks for
/// text past the first chunk).
/// The parser is left ready for a fresh parse in every case.
TreePtr parse_within(TSParser* parser, std::string_view text,
                     std::chrono::steady_clock::time_point deadline);

}  // namespace tw::syntax
