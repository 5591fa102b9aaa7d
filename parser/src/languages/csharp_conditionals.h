// C# conditional compilation (#if, #elif, #else, #endif) may stand anywhere in a file: between an
// `if` block and its `else`, or with each branch opening a brace that is closed after #endif. The
// grammar reads each group as one node, so such a group breaks the statement or declaration around
// it and its recovery can end a class early. Here the text given to the grammar keeps only the
// first branch of each group, as a compiler with that branch's symbols defined sees it: the
// directives of the group and its other branches are blanked. The text keeps its length and line
// breaks, so every offset and position read from the tree holds for the file's own text. No state;
// any thread may call it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::languages::csharp_conditionals {

/// The text with only the first branch of each conditional group left (nested groups alike); none
/// when it holds no conditional directive. Directives inside comments and strings are no
/// directives; an #elif, #else or #endif without its #if is left as written.
std::optional<std::string> first_branches(std::string_view content);

}  // namespace tw::languages::csharp_conditionals
