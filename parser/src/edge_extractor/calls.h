// Call edges: the callee text of a call node, the builtin names whose calls make no edge, and the
// target rule (qualified, member or plain name).
#pragma once

#include "edge_extractor/pending.h"
#include "syntax/kind_table.h"
#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw::edge_extractor {

/// Whether the whole callee text is one of the language's builtins (its table row's list).
bool is_builtin_call(Language language, std::string_view callee);

/// The called name as written: the first child's text, or for a Java method invocation the
/// object, ".", and the method name. None when unreadable.
std::optional<std::string> callee_text(TSNode call, std::string_view content,
                                       const syntax::KindTable& kinds);
/// The same, told whether the whole content is valid UTF-8 (only the ends are checked then).
std::optional<std::string> callee_text(TSNode call, std::string_view content, bool content_is_utf8,
                                       const syntax::KindTable& kinds);
/// The same as a view into the content, or into `joined` when it has to be put together: in a
/// chain (x.f().f()...) every callee holds the calls before it, so it is not copied.
std::optional<std::string_view> callee_view(TSNode call, std::string_view content,
                                            bool content_is_utf8, const syntax::KindTable& kinds,
                                            std::string& joined);

/// The call edge of a call node (its target possibly pending on the file's imports or the
/// symbol table), or none. `content_is_utf8` tells whether the whole content is valid UTF-8.
std::optional<PendingEdge> extract_call_edge(TSNode call, std::string_view content,
                                             bool content_is_utf8, std::string_view path,
                                             std::string_view stem,
                                             const std::optional<std::string>& scope,
                                             const syntax::KindTable& kinds);

/// The call edge of a callee text read elsewhere (inside a macro's tokens), spanning `call`.
std::optional<PendingEdge> call_edge_of_callee(std::string_view callee, TSNode call,
                                               std::string_view path, std::string_view stem,
                                               const std::optional<std::string>& scope,
                                               Language language);

}  // namespace tw::edge_extractor
