// The C and C++ grammars have no preprocessor, so some macros they cannot read take the place of
// names or swallow what follows them: an attribute macro before a declaration
// (`static __alloc_size(1) void *kmalloc(…)`), an annotation after a declarator
// (`… const GTEST_LOCK_EXCLUDED_(mu) {`), an export macro in a class head (`class GTEST_API_ T {`)
// and a macro used as a loop header (`for_each_sched_entity(se) stmt;`). Here such macros are
// blanked in the text given to the grammar; the text keeps its length and line breaks, so every
// offset and position read from the tree holds for the file's own text. No state; any thread may
// call it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw::languages::c_macros {

/// The text with the macros above replaced by blanks (line breaks kept); none when it has none.
/// Directives, comments and literals are left as they are.
std::optional<std::string> blank_macros(std::string_view content);

}  // namespace tw::languages::c_macros
