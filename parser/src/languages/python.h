// Python adapter: reads names, export status, docstrings, signatures, parameters, return types
// and imports from nodes of the Python grammar. Free functions over a node and the file's whole
// content; no state, never fail, never log. A node range that is not valid UTF-8 counts as missing.
#pragma once

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tw::languages::python {

/// The text of the first "identifier" child of a "function_definition" or "class_definition".
std::optional<std::string> function_name(TSNode node, std::string_view content);
/// Same as `function_name`.
std::optional<std::string> class_name(TSNode node, std::string_view content);

/// The names of a module's `__all__` list. `listed` is false when the module has no readable,
/// non-empty list: then no name is left out.
struct ExportList {
  bool listed = false;
  std::unordered_set<std::string> names;
};
/// The list of the module at `root`, read once per file: every definition is tested against it.
ExportList export_list(TSNode root, std::string_view content);

/// False for names starting with "_" and for names missing from the module's `__all__` list
/// when it has one; true otherwise. Without a name: false. A member is tested by its own name
/// and the names of its classes, the outermost against the list.
bool is_exported(TSNode node, std::string_view content, const ExportList& exports);
/// Same, reading the list first: the cost of one whole-file read per call.
bool is_exported(TSNode node, std::string_view content);

/// The first string statement of the body (cleaned), else the comment line directly above the
/// definition (or above its decorators).
std::optional<std::string> extract_docstring(TSNode node, std::string_view content);
/// Same, with the node's previous sibling, its parent and the parent's previous sibling given
/// (null where there is none): a walk knows them, and asking the tree for them costs a scan of
/// the siblings, so a long module's definitions would cost the square of their number.
std::optional<std::string> extract_docstring(TSNode node, std::string_view content, TSNode prev,
                                             TSNode parent, TSNode parent_prev);
/// Trims and drops one pair of triple quotes (""" or ''').
std::string clean_docstring(std::string_view text);

/// Trimmed decorator texts ("@name(...)") of the enclosing "decorated_definition", source order.
std::vector<std::string> extract_decorators(TSNode node, std::string_view content);

/// Decorator lines, then the header up to the body without its colon.
std::string extract_signature(TSNode node, std::string_view content);

/// (name, type) pairs in source order; "self" and "cls" are left out, defaults never read.
std::vector<std::pair<std::string, std::optional<std::string>>> extract_parameters(
    TSNode node, std::string_view content);

/// The type after "->".
std::optional<std::string> extract_return_type(TSNode node, std::string_view content);

/// The module of an "import_statement" ("os.path") or "import_from_statement" (".models").
std::optional<std::string> extract_import_module(TSNode node, std::string_view content);

/// The (name, alias) pairs listed after the "import" keyword ("import" inside a name is no
/// keyword: from importlib import reload gives reload).
std::vector<std::pair<std::string, std::optional<std::string>>> extract_imported_names(
    TSNode node, std::string_view content);

}  // namespace tw::languages::python
