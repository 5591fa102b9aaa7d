// Node extraction: the symbols (functions, methods, classes, interfaces, enums, type aliases,
// exported file-level variables, imports) of one parsed file, in pre-order. A pure function of
// its inputs; never fails, never logs; safe on any thread with its own tree.
#pragma once

#include "tw/core/language.h"
#include "tw/core/types.h"

#include <string_view>
#include <vector>

struct TSTree;

namespace tw::node_extractor {

/// The file's symbols in walk pre-order (a class before its members), numbered 1, 2, 3 ... in
/// that order. `tree` must be a tree of `language`'s grammar (or the JSX grammar for TypeScript
/// and JavaScript) parsed from exactly `content`; `stem` starts top-level qualified names.
std::vector<CodeNode> extract_nodes(const TSTree* tree, std::string_view content,
                                    std::string_view path, std::string_view stem,
                                    Language language);

}  // namespace tw::node_extractor
