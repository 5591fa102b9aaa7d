// The import readers of the languages: each adds the (local name, module) entries of one import
// node of its grammar to a file's import map. Pure functions; any thread.
#pragma once

#include "edge_extractor/pending.h"
#include <tree_sitter/api.h>

#include <string_view>

namespace tw::edge_extractor::import_readers {

/// False when the import's text is not valid UTF-8: the walk then looks below it.
bool typescript(TSNode node, std::string_view content, ImportMap& imports);
bool python(TSNode node, std::string_view content, ImportMap& imports);
bool rust(TSNode node, std::string_view content, ImportMap& imports);
bool go(TSNode node, std::string_view content, ImportMap& imports);
bool java(TSNode node, std::string_view content, ImportMap& imports);
bool c(TSNode node, std::string_view content, ImportMap& imports);
bool cpp(TSNode node, std::string_view content, ImportMap& imports);
bool csharp(TSNode node, std::string_view content, ImportMap& imports);

}  // namespace tw::edge_extractor::import_readers
