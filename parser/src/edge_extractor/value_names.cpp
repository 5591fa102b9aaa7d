#include "edge_extractor/value_names.h"

#include "tw/parser/edge_extractor.h"

#include "edge_extractor/imports.h"
#include "languages/adapter_util.h"
#include "languages/table.h"
#include "node_extractor/dispatch.h"
#include "syntax/handles.h"

#include <algorithm>

namespace tw::edge_extractor {
namespace {

using languages::is_script;

// Visits every node below `function` in document order, `visit` first, then its children unless
// `nested` holds for it (a function or class of its own).
template <typename Visit, typename Nested>
void visit_unnested(TSNode function, Visit visit, Nested nested) {
  syntax::Cursor cursor(function);
  if (!cursor.first_child()) return;
  size_t depth = 1;
  while (depth > 0) {
    const TSNode node = cursor.node();
    visit(node);
    if (!nested(node) && cursor.first_child()) {
      ++depth;
      continue;
    }
    while (depth > 0 && !cursor.next_sibling()) {
      cursor.parent();
      --depth;
    }
  }
}

// The names a Python function assigns (`readline = f.readline`), whose calls are calls of values:
// added to `names`. Nested functions and classes are left out.
void add_assigned_names(const Walk& w, TSNode function, std::vector<std::string>& names) {
  visit_unnested(
      function,
      [&](TSNode node) {
        if (std::string_view(ts_node_type(node)) != "assignment") return;
        const TSNode target =
            ts_node_named_child_count(node) > 0 ? ts_node_named_child(node, 0) : TSNode{};
        if (ts_node_is_null(target) || std::string_view(ts_node_type(target)) != "identifier") {
          return;
        }
        if (auto name = languages::util::node_text(target, w.content)) names.emplace_back(*name);
      },
      [](TSNode node) {
        const std::string_view kind = ts_node_type(node);
        return kind == "function_definition" || kind == "class_definition" || kind == "lambda";
      });
}

// Whether a script's value is a function or a class, which node extraction makes a symbol of.
bool is_function_value(TSNode value) {
  const std::string_view kind = ts_node_type(value);
  return kind == "arrow_function" || kind == "function_expression" || kind == "function" ||
         kind == "generator_function" || kind == "class";
}

// The name a script's declarator binds to a value that is no function (`const send =
// require('send')`), or none.
std::optional<std::string_view> value_declarator_name(TSNode declarator, std::string_view content) {
  if (std::string_view(ts_node_type(declarator)) != "variable_declarator") return std::nullopt;
  const TSNode name = ts_node_child_by_field_name(declarator, "name", 4);
  const TSNode value = ts_node_child_by_field_name(declarator, "value", 5);
  if (ts_node_is_null(name) || std::string_view(ts_node_type(name)) != "identifier") {
    return std::nullopt;
  }
  if (!ts_node_is_null(value) && is_function_value(value)) return std::nullopt;
  return languages::util::node_text(name, content);
}

// The names a script's function declares as values (`var next = req.next`), whose calls are
// calls of values: added to `names`. Nested functions and classes are left out.
void add_declared_values(const Walk& w, TSNode function, std::vector<std::string>& names) {
  visit_unnested(
      function,
      [&](TSNode node) {
        if (auto name = value_declarator_name(node, w.content)) names.emplace_back(*name);
      },
      [&](TSNode node) {
        return w.kinds.has(node, syntax::kFunctionKind | syntax::kMethodKind) ||
               is_function_value(node) ||
               std::string_view(ts_node_type(node)) == "class_declaration";
      });
}

// The module a script's value requires from a file of its own tree, by its short name:
// `require('./utils')` and `require('./utils').isAbsolute` give "utils"; a package's
// (`require('send')`) gives none.
std::optional<std::string> required_module(TSNode value, std::string_view content) {
  if (ts_node_is_null(value)) return std::nullopt;
  if (std::string_view(ts_node_type(value)) == "member_expression") {
    value = ts_node_child_by_field_name(value, "object", 6);
    if (ts_node_is_null(value)) return std::nullopt;
  }
  if (std::string_view(ts_node_type(value)) != "call_expression") return std::nullopt;
  const TSNode function = ts_node_child_by_field_name(value, "function", 8);
  const TSNode arguments = ts_node_child_by_field_name(value, "arguments", 9);
  if (ts_node_is_null(function) || ts_node_is_null(arguments)) return std::nullopt;
  if (languages::util::node_text(function, content) != std::optional<std::string_view>("require")) {
    return std::nullopt;
  }
  const auto text = languages::util::node_text(arguments, content);
  if (!text) return std::nullopt;
  auto module = extract_module_from_import(*text);
  if (!module || !module->starts_with('.')) return std::nullopt;
  return module_short_form(*module);
}

// The names a script binds to values at its top level (`var send = require('send')`). A name
// bound to what a file of the tree exports (`var isAbsolute = require('./utils').isAbsolute`) is
// no value but an import, kept in `w.required`.
const std::vector<std::string>& file_values(Walk& w) {
  if (w.file_values) return *w.file_values;
  w.file_values.emplace();
  const TSNode root = w.frames.front().node;
  for (TSNode statement : languages::util::children(root)) {
    if (std::string_view(ts_node_type(statement)) == "export_statement") {
      const TSNode declaration = ts_node_child_by_field_name(statement, "declaration", 11);
      if (!ts_node_is_null(declaration)) statement = declaration;
    }
    const std::string_view kind = ts_node_type(statement);
    if (kind != "lexical_declaration" && kind != "variable_declaration") continue;
    for (const TSNode declarator : languages::util::children(statement)) {
      auto name = value_declarator_name(declarator, w.content);
      if (!name) continue;
      if (auto module =
              required_module(ts_node_child_by_field_name(declarator, "value", 5), w.content)) {
        w.required.emplace(std::string(*name), std::move(*module));
        continue;
      }
      w.file_values->emplace_back(*name);
    }
  }
  return *w.file_values;
}

// Frames (syntax nodes) looked through, from a call upwards, for the functions it is made in, whose
// parameters and locals may hold the called value. Real code nests its calls and closures well
// within it; the bound keeps a file nesting thousands of nodes deep from making every call climb
// to the root.
constexpr size_t kMostFramesToFunction = 256;

// The names a function binds to values: its parameters, and the names Python assigns and scripts
// declare in it. Kept per function, as its calls ask again.
const std::vector<std::string>& value_names(Walk& w, TSNode function) {
  auto [it, added] = w.value_names.try_emplace(range_key(function));
  if (!added) return it->second;
  std::vector<std::string>& names = it->second;
  for (Parameter& p : node_extractor::extract_parameters(function, w.content, w.language)) {
    std::string_view bare = p.name;
    while (bare.starts_with('*')) bare.remove_prefix(1);
    names.emplace_back(bare);
  }
  if (w.language == Language::Python) add_assigned_names(w, function, names);
  if (is_script(w.language)) add_declared_values(w, function, names);
  return names;
}

}  // namespace

bool calls_a_value(Walk& w, size_t depth, std::string_view name) {
  size_t functions = 0;
  for (size_t looked = 0; looked < kMostFramesToFunction && depth-- > 0; ++looked) {
    const TSNode node = w.frames[depth].node;
    if (!w.kinds.has(node, syntax::kFunctionKind | syntax::kMethodKind) &&
        !(is_script(w.language) && is_function_value(node))) {
      continue;
    }
    const std::vector<std::string>& names = value_names(w, node);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
    // Outside scripts and Python, a function sees no other function's locals.
    if (++functions == 1 && !is_script(w.language) && w.language != Language::Python) break;
  }
  if (!is_script(w.language)) return false;
  const std::vector<std::string>& values = file_values(w);
  return std::find(values.begin(), values.end(), name) != values.end();
}

}  // namespace tw::edge_extractor
