/*
 * Fills a file's ImportMap from its import nodes. collect_imports walks the whole tree in
 * pre-order, and at each node the kind table marks as an import it calls read_import, which hands
 * the node to the reader that the language's table row names. Each reader here turns an import
 * into (local name, module) entries with small text helpers, and put overwrites, so a later import
 * of a name replaces an earlier one. Of these readers only typescript can return false, which
 * makes the walk look below that node.
 */
#include "edge_extractor/imports.h"

#include "tw/core/text.h"
#include "tw/parser/edge_extractor.h"

#include "edge_extractor/import_readers.h"
#include "edge_extractor/pending.h"
#include "languages/adapter_util.h"
#include "languages/c_lang.h"
#include "languages/cpp_lang.h"
#include "languages/csharp.h"
#include "languages/go_lang.h"
#include "languages/java.h"
#include "languages/python.h"
#include "languages/rust_lang.h"
#include "languages/table.h"
#include "syntax/handles.h"
#include "syntax/kind_table.h"

#include <algorithm>
#include <optional>

namespace tw::edge_extractor {
namespace {

namespace lang = languages;

// Either quote kind opens and either closes, so extract_module_from_import also takes a mismatched
// pair such as 'a".
bool is_quote(char c) { return c == '"' || c == '\''; }

// The text after the last `separator`, or all of it when the separator does not occur.
std::string_view last_piece(std::string_view text, std::string_view separator) {
  const size_t at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + separator.size());
}

// Falls back to the whole text when it ends with the separator: "a/b/" split at "/" gives an empty
// last piece, so "a/b/" is returned.
std::string_view last_piece_or_all(std::string_view text, std::string_view separator) {
  std::string_view piece = last_piece(text, separator);
  return piece.empty() ? text : piece;
}

// The text before the last `separator`, or all of it when the separator does not occur.
std::string_view before_last(std::string_view text, std::string_view separator) {
  const size_t at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// Strips repeatedly, so "x.h.h" becomes "x"; a name that is only the suffix becomes empty.
void strip_suffixes(std::string_view& name, std::string_view suffix) {
  while (text::ends_with(name, suffix)) name.remove_suffix(suffix.size());
}

// insert_or_assign rather than insert, so the last import of a name in walk order wins.
void put(ImportMap& imports, std::string_view name, std::string_view module) {
  imports.insert_or_assign(std::string(name), std::string(module));
}

}  // namespace

namespace import_readers {

bool typescript(TSNode node, std::string_view content, ImportMap& imports) {
  auto t = lang::util::node_text(node, content);
  if (!t) return false;
  // Text without a quoted module adds nothing but still returns true, so the walk does not look
  // below the node.
  auto module = extract_module_from_import(*t);
  if (!module) return true;
  const std::string short_name = module_short_form(*module);
  for (const std::string& name : extract_imported_names(node, content)) {
    put(imports, name, short_name);
  }
  return true;
}

bool python(TSNode node, std::string_view content, ImportMap& imports) {
  auto module = lang::python::extract_import_module(node, content);
  if (!module) return true;
  for (const auto& [name, alias] : lang::python::extract_imported_names(node, content)) {
    put(imports, name, *module);
    // The file calls the name it gave: `from reprlib import recursive_repr as _recursive_repr`.
    if (alias && !alias->empty()) put(imports, *alias, *module);
  }
  // A plain `import os.path` also lets the file call through its last dotted piece: "path" maps to
  // "os.path".
  if (std::string_view(ts_node_type(node)) == "import_statement") {
    put(imports, last_piece_or_all(*module, "."), *module);
  }
  return true;
}

bool rust(TSNode node, std::string_view content, ImportMap& imports) {
  for (const auto& [path, alias] : lang::rust_lang::extract_use_names(node, content)) {
    // `use a::b::c` maps "c" (or its alias) to "a::b"; a path without "::" maps to itself, as in
    // `use foo` giving foo to foo.
    put(imports, alias ? std::string_view(*alias) : last_piece_or_all(path, "::"),
        before_last(path, "::"));
  }
  return true;
}

bool go(TSNode node, std::string_view content, ImportMap& imports) {
  for (const auto& [path, alias] : lang::go_lang::extract_import_paths(node, content)) {
    // `import "net/http"` maps "http" to "net/http" unless an alias names it.
    put(imports, alias ? std::string_view(*alias) : last_piece_or_all(path, "/"), path);
  }
  return true;
}

bool java(TSNode node, std::string_view content, ImportMap& imports) {
  if (auto p = lang::java::extract_import_path(node, content)) {
    put(imports, last_piece_or_all(*p, "."), *p);
  }
  return true;
}

bool c(TSNode node, std::string_view content, ImportMap& imports) {
  if (auto p = lang::c_lang::extract_include_path(node, content)) {
    // "sys/types.h" gives "types"; unlike the _or_all form, a path ending in "/" gives an empty
    // name.
    std::string_view name = last_piece(*p, "/");
    strip_suffixes(name, ".h");
    strip_suffixes(name, ".H");
    put(imports, name, *p);
  }
  return true;
}

bool cpp(TSNode node, std::string_view content, ImportMap& imports) {
  // `using std::vector;` maps "vector" to "std::vector"; any other node is read as an include.
  if (std::string_view(ts_node_type(node)) == "using_declaration") {
    if (auto t = lang::cpp_lang::extract_using_target(node, content)) {
      put(imports, last_piece(*t, "::"), *t);
    }
  } else if (auto p = lang::cpp_lang::extract_include_path(node, content)) {
    std::string_view name = last_piece(*p, "/");
    strip_suffixes(name, ".h");
    strip_suffixes(name, ".hpp");
    strip_suffixes(name, ".hxx");
    put(imports, name, *p);
  }
  return true;
}

bool csharp(TSNode node, std::string_view content, ImportMap& imports) {
  if (auto n = lang::csharp::extract_using_directive(node, content)) {
    put(imports, last_piece_or_all(*n, "."), *n);
  }
  return true;
}

}  // namespace import_readers

bool read_import(TSNode node, std::string_view content, ImportMap& imports, Language language) {
  return languages::row_of(language).read_import(node, content, imports);
}

std::string module_short_form(std::string_view module) {
  // Example: "./services/api.js" gives the piece "api.js", then "api" once the loop below drops
  // ".js".
  std::string_view piece = last_piece_or_all(module, "/");
  while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
  // `./inventory.js` names the module `inventory`, whose symbols take the file's stem; a dot
  // inside a package name (`lodash.debounce`) stays.
  static constexpr std::string_view kScriptExtensions[] = {".js", ".mjs", ".cjs", ".jsx",
                                                           ".ts", ".mts", ".cts", ".tsx"};
  // The break removes at most one extension: "a.ts.js" gives "a.ts".
  for (const std::string_view extension : kScriptExtensions) {
    if (piece.size() > extension.size() && text::ends_with(piece, extension)) {
      piece.remove_suffix(extension.size());
      break;
    }
  }
  return std::string(piece);
}

std::optional<std::string> extract_module_from_import(std::string_view text) {
  const size_t open = std::find_if(text.begin(), text.end(), is_quote) - text.begin();
  if (open >= text.size()) return std::nullopt;
  // The search for the closing quote starts after the opening one, so `from "./a"` gives "./a"; an
  // unclosed quote gives none.
  const size_t close = std::find_if(text.begin() + open + 1, text.end(), is_quote) - text.begin();
  if (close >= text.size()) return std::nullopt;
  return std::string(text.substr(open + 1, close - open - 1));
}

std::vector<std::string> extract_imported_names(TSNode node, std::string_view content) {
  std::vector<std::string> names;
  syntax::Cursor cursor(node);
  // Iterative pre-order walk that does not descend into name nodes. When a node has no next
  // sibling, it climbs until an ancestor has one, and it stops when the climb runs out.
  if (!cursor.first_child()) return names;
  while (true) {
    TSNode current = cursor.node();
    const std::string_view k = ts_node_type(current);
    const bool is_name = k == "identifier" || k == "type_identifier";
    if (is_name) {
      if (auto t = lang::util::node_text(current, content)) {
        std::string_view trimmed = text::trim(*t);
        // Keyword texts are filtered so that they never become imported names.
        if (!trimmed.empty() && trimmed != "import" && trimmed != "from" && trimmed != "type") {
          names.emplace_back(trimmed);
        }
      }
    }
    if (!is_name && cursor.first_child()) continue;
    bool moved = false;
    while (!(moved = cursor.next_sibling())) {
      if (!cursor.parent()) break;
    }
    if (!moved) break;
  }
  return names;
}

void collect_imports(TSNode node, std::string_view content, ImportMap& imports, Language language) {
  const syntax::KindTable& kinds = syntax::kind_table(language, ts_tree_language(node.tree));
  syntax::Cursor cursor(node);
  while (true) {
    TSNode current = cursor.node();
    bool descend = true;
    // Only a node the kind table marks is read, and only a false return keeps the walk from
    // descending into it.
    if (kinds.has(current, syntax::kCollectImport)) {
      descend = read_import(current, content, imports, language);
    }
    if (descend && cursor.first_child()) continue;
    bool moved = false;
    while (!(moved = cursor.next_sibling())) {
      if (!cursor.parent()) break;
    }
    if (!moved) break;
  }
}

}  // namespace tw::edge_extractor
