#include "tw/core/text.h"
#include "tw/parser/edge_extractor.h"
#include "tw/parser/node_extractor.h"

#include "edge_extractor/calls.h"
#include "edge_extractor/imports.h"
#include "edge_extractor/pending.h"
#include "edge_extractor/receivers.h"
#include "edge_extractor/scopes.h"
#include "languages/adapter_util.h"
#include "node_extractor/dispatch.h"
#include "syntax/handles.h"
#include "syntax/kind_table.h"
#include "syntax/limits.h"
#include "syntax/span.h"

#include <algorithm>

namespace tw::edge_extractor {
namespace {

struct Frame {
  TSNode node;
  size_t scope = 0;  // index into Walk::scopes; 0 is file level
  bool scope_is_impl = false;
  size_t child_scope = 0;
  bool child_scope_is_impl = false;
};

struct Walk {
  std::string_view content;
  std::string_view path;
  std::string_view stem;
  Language language;
  const syntax::KindTable& kinds;
  const FileSymbols& own;
  ImportMap imports = {};
  // Imports are not read below a node at this depth (an unreadable TypeScript import).
  size_t imports_blocked_below = SIZE_MAX;
  std::vector<std::optional<std::string>> scopes{std::nullopt};
  // Per scope, the type whose members it holds: the scope itself for a type, a method's owner
  // for a method defined outside its type; none for other scopes.
  std::vector<std::optional<std::string>> owners{std::nullopt};
  // Per scope, the names of the bases a type scope names (Python, Java and C++ classes).
  std::vector<std::vector<std::string>> bases{{}};
  std::vector<Frame> frames = {};
  std::vector<PendingEdge> out = {};
  DeclaredTypes declared = {};
  // Calls on a receiver (`x.m()`): the edge's position in `out` and the scope of the call.
  std::vector<std::pair<size_t, size_t>> receiver_calls = {};
  // Calls on the result of a call (`p.tokens().advance()`): the edge's position in `out`, the
  // scope of the call and the inner call's callee text (a view into the content or `joined`).
  struct Chained {
    size_t at;
    size_t scope;
    std::string inner;
    std::string member;
  };
  std::vector<Chained> chained_calls = {};
  // Per function (by byte range), the names it binds to values (`calls_a_value`).
  std::unordered_map<uint64_t, std::vector<std::string>> value_names = {};
  // A script's names bound to values at its top level, read on first use, and those bound to
  // what a file of the tree exports, with the module's short name.
  std::optional<std::vector<std::string>> file_values = std::nullopt;
  ImportMap required = {};
  // Bytes of callee text that calls may still keep (see kCalleeTextPerByte).
  size_t callee_text_left = 0;
  bool content_is_utf8 = false;

  const std::optional<std::string>& scope_of(const Frame& f) const { return scopes[f.scope]; }
  TSNode parent_of(size_t depth) const { return depth == 0 ? TSNode{} : frames[depth - 1].node; }
};

uint64_t range_key(uint32_t start, uint32_t end) {
  return (static_cast<uint64_t>(start) << 32) | end;
}
uint64_t range_key(TSNode node) {
  return range_key(ts_node_start_byte(node), ts_node_end_byte(node));
}

PendingEdge edge(const Walk& w, std::string source, EdgeKind kind, TSNode at) {
  PendingEdge e;
  e.edge.source = FQN(std::move(source));
  e.edge.kind = kind;
  e.edge.file_path = std::string(w.path);
  e.edge.span = syntax::span_of(at);
  return e;
}

// A base name counts when it starts with a letter (Unicode Alphabetic).
std::optional<std::string> base_name(TSNode child, std::string_view content) {
  auto t = languages::util::node_text(child, content);
  if (!t) return std::nullopt;
  std::string_view name = text::trim(*t);
  if (name.empty()) return std::nullopt;
  size_t pos = 0;
  if (!text::is_alphabetic(text::next_scalar(name, pos))) return std::nullopt;
  return std::string(name);
}

void heritage_edges(Walk& w, size_t depth) {
  const TSNode node = w.frames[depth].node;
  std::string source;
  if (const auto& scope = w.scope_of(w.frames[depth])) {
    source = *scope;
  } else {
    const TSNode parent = w.parent_of(depth);
    if (ts_node_is_null(parent)) return;
    auto name = find_type_name(parent, w.content);
    if (!name) name = find_identifier(parent, w.content);
    if (!name) return;
    source = std::string(w.stem) + "::" + *name;
  }
  const bool implements =
      std::string_view(ts_node_type(node)).find("implements") != std::string_view::npos;
  for (TSNode child : languages::util::children(node)) {
    const std::string_view k = ts_node_type(child);
    if (k != "identifier" && k != "type_identifier") continue;
    auto name = base_name(child, w.content);
    if (!name) continue;
    PendingEdge e = edge(w, source, implements ? EdgeKind::Implements : EdgeKind::Inherits, node);
    e.pending = Pending::ImportedBase;
    e.key = std::move(*name);
    w.out.push_back(std::move(e));
  }
}

void import_edges(Walk& w, size_t depth) {
  const TSNode node = w.frames[depth].node;
  auto t = languages::util::node_text(node, w.content);
  if (!t) return;
  auto module = extract_module_from_import(*t);
  if (!module) return;
  const auto& scope = w.scope_of(w.frames[depth]);
  const std::string base = scope ? *scope : std::string(w.stem);
  if (w.language != Language::TypeScript && w.language != Language::JavaScript) {
    PendingEdge e = edge(w, base + "::import", EdgeKind::Imports, node);
    e.edge.target = FQN(std::move(*module));
    w.out.push_back(std::move(e));
    return;
  }
  const std::string short_name = module_short_form(*module);
  for (const std::string& name : extract_imported_names(node, w.content)) {
    PendingEdge e = edge(w, base + "::import::" + name, EdgeKind::Imports, node);
    e.edge.target = FQN(short_name + "::" + name);
    w.out.push_back(std::move(e));
  }
}

// Scopes looked through for the enclosing type: a nested function or lambda lies well within it.
constexpr size_t kMostEnclosingTypes = 64;

// The nearest scope with an owner, enclosing `scope` or itself (0 when none does).
size_t enclosing_type_scope(const Walk& w, size_t scope) {
  for (size_t looked = 0; looked < kMostEnclosingTypes; ++looked) {
    if (w.owners[scope] || scope == 0) return scope;
    scope = w.declared.parents[scope];
  }
  return 0;
}

// The scope naming the bases of the type scope `type`: itself, or for a C++ method (whose scope
// names its class as owner) its class's own scope around it.
size_t scope_with_bases(const Walk& w, size_t type) {
  size_t scope = type;
  for (size_t looked = 0; looked < kMostEnclosingTypes && scope != 0; ++looked) {
    if (!w.bases[scope].empty() && w.owners[scope] == w.owners[type]) return scope;
    scope = w.declared.parents[scope];
  }
  return type;
}

// The type enclosing a scope: the nearest scope with an owner.
const std::optional<std::string>& enclosing_type(const Walk& w, size_t scope) {
  return w.owners[enclosing_type_scope(w, scope)];
}

// The method `member` of the type enclosing `scope` as the file defines it: the type's own, else
// that of a base the file defines. None when the file defines neither (or no type encloses it).
std::optional<std::string> own_type_method(const Walk& w, size_t scope, std::string_view member) {
  const size_t type = enclosing_type_scope(w, scope);
  const auto& owner = w.owners[type];
  if (!owner) return std::nullopt;
  std::string own = *owner + "::" + std::string(member);
  if (w.own.fqns.count(own) != 0) return own;
  const size_t cut = owner->rfind("::");
  const std::string beside = cut == std::string::npos ? std::string() : owner->substr(0, cut);
  for (const std::string& base : w.bases[scope_with_bases(w, type)]) {
    std::string inherited = beside + "::" + base + "::" + std::string(member);
    if (w.own.fqns.count(inherited) != 0) return inherited;
  }
  return std::nullopt;
}

// A call on the object itself (`self.m()`, `this.m()`, `this->m()`) names the method of the
// enclosing type, or of a base the file defines when the type has none of that name: a type's
// own method is never another type's namesake.
void bind_to_own_type(const Walk& w, size_t scope, PendingEdge& e) {
  if (e.pending != Pending::None || (e.key != "self" && e.key != "this")) return;
  const size_t type = enclosing_type_scope(w, scope);
  if (const auto& owner = w.owners[type]) {
    e.edge.target = FQN(own_type_method(w, scope, e.member).value_or(*owner + "::" + e.member));
  }
  e.key.clear();
  e.member.clear();
}

// Where a call without an owner reaches a method of the enclosing class.
bool class_members_in_scope(Language language) {
  return language == Language::Java || language == Language::CSharp || language == Language::Cpp;
}

// The symbol of the file that a call without an owner names: a function in an enclosing
// function's or namespace's scope, then (Java, C#, C++) a method of the enclosing class or of a
// base the file defines, then a function of the file's top level. A class body is no scope that
// such a call sees in the other languages.
std::optional<std::string> own_function(const Walk& w, size_t scope, std::string_view name) {
  size_t at = scope;
  for (size_t looked = 0; looked < kMostEnclosingTypes && at != 0; ++looked) {
    const auto& text = w.scopes[at];
    const bool type = w.owners[at] && text && *w.owners[at] == *text;
    if (!type && text) {
      std::string nested = *text + "::" + std::string(name);
      if (w.own.fqns.count(nested) != 0) return nested;
    }
    at = w.declared.parents[at];
  }
  if (class_members_in_scope(w.language)) {
    if (auto method = own_type_method(w, scope, name)) return method;
  }
  std::string top = std::string(w.stem) + "::" + std::string(name);
  if (w.own.fqns.count(top) != 0) return top;
  return std::nullopt;
}

// A call without an owner of a symbol its own file defines takes that symbol at once.
void bind_in_file(const Walk& w, size_t scope, PendingEdge& e) {
  if (e.pending != Pending::PlainName) return;
  auto target = own_function(w, scope, e.key);
  if (!target) return;
  e.edge.target = FQN(std::move(*target));
  e.pending = Pending::None;
  e.key.clear();
}

// The call whose result the call node is made on (`p.tokens()` of `p.tokens().advance()`), or a
// null node.
TSNode receiver_call(const Walk& w, TSNode call) {
  TSNode object{};
  if (w.kinds.callee == syntax::CalleeRule::ObjectAndName) {
    object = ts_node_child_by_field_id(call, w.kinds.object_field);
  } else if (ts_node_child_count(call) > 0) {
    const TSNode callee = ts_node_child(call, 0);
    if (ts_node_named_child_count(callee) >= 2 && !w.kinds.has(callee, syntax::kCallKind)) {
      object = ts_node_named_child(callee, 0);
    }
  }
  if (ts_node_is_null(object) || !w.kinds.has(object, syntax::kCallKind)) return TSNode{};
  return object;
}

// The member a call on a call's result names: the text after the last "." or "->".
std::string_view chained_member(std::string_view callee) {
  const size_t dot = callee.rfind('.');
  const size_t arrow = callee.rfind("->");
  size_t cut = std::string_view::npos;
  if (dot != std::string_view::npos) cut = dot + 1;
  if (arrow != std::string_view::npos && (cut == std::string_view::npos || arrow + 2 > cut)) {
    cut = arrow + 2;
  }
  if (cut == std::string_view::npos) return {};
  return callee.substr(cut);
}

void note_chained_call(Walk& w, size_t depth) {
  const TSNode call = w.frames[depth].node;
  const TSNode inner = receiver_call(w, call);
  if (ts_node_is_null(inner)) return;
  auto outer = callee_text(call, w.content, w.content_is_utf8, w.kinds);
  auto text = callee_text(inner, w.content, w.content_is_utf8, w.kinds);
  if (!outer || !text) return;
  // The texts count against what the file's calls may keep, as the edges' own do.
  const size_t kept = outer->size() + text->size();
  if (kept > w.callee_text_left) return;
  w.callee_text_left -= kept;
  const std::string_view member = chained_member(*outer);
  if (member.empty() || member.find_first_of(".:()<> ") != std::string_view::npos) return;
  w.chained_calls.push_back(
      {w.out.size(), w.frames[depth].scope, std::move(*text), std::string(member)});
}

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

bool is_script(Language language) {
  return language == Language::TypeScript || language == Language::JavaScript;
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

// Frames looked through for the functions a call is made in.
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

// Whether a plain call names a value rather than a symbol: a parameter or local of a function it
// is made in (`onerror(err)`, `next()` after `var next = req.next`), or a value a script binds at
// its top level (`send(req, path)` after `var send = require('send')`).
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

// A call's edge, unless its text would overdraw what the file's calls may keep: a chain of calls
// on calls (f()()()...) repeats ever longer callees, quadratic in the file's size.
void call_edge(Walk& w, size_t depth) {
  auto e = extract_call_edge(w.frames[depth].node, w.content, w.content_is_utf8, w.path, w.stem,
                             w.scope_of(w.frames[depth]), w.kinds);
  if (!e) return;
  if (e->pending == Pending::PlainName && calls_a_value(w, depth, e->key)) return;
  const size_t kept = e->key.size() + e->member.size() + e->edge.target.text.size();
  if (kept > w.callee_text_left) return;
  w.callee_text_left -= kept;
  bind_to_own_type(w, w.frames[depth].scope, *e);
  bind_in_file(w, w.frames[depth].scope, *e);
  if (e->pending == Pending::ImportedMember) {
    w.receiver_calls.emplace_back(w.out.size(), w.frames[depth].scope);
  }
  note_chained_call(w, depth);
  w.out.push_back(std::move(*e));
}

// Whether the node lies in a macro's definition (`macro_rules!`), whose tokens call nothing
// where they stand.
bool in_macro_definition(const Walk& w, size_t depth) {
  for (size_t above = depth; above-- > 0;) {
    if (std::string_view(ts_node_type(w.frames[above].node)) == "macro_definition") return true;
  }
  return false;
}

// Whether the token tree holds a macro call's arguments: not an attribute's (`#[cfg(not(x))]`),
// and not those of a macro whose tokens are conditions or text rather than code.
bool in_macro_call(const Walk& w, size_t depth) {
  size_t above = depth;
  while (above > 0 && std::string_view(ts_node_type(w.frames[above].node)) == "token_tree") {
    --above;
  }
  const TSNode call = w.frames[above].node;
  if (above == depth || std::string_view(ts_node_type(call)) != "macro_invocation") return false;
  const TSNode name = ts_node_child_by_field_name(call, "macro", 5);
  const auto text = languages::util::node_text(name, w.content);
  if (!text) return false;
  static constexpr std::string_view kNotCode[] = {
      "cfg", "cfg_if",     "concat",  "stringify", "include",    "include_str",  "include_bytes",
      "env", "option_env", "matches", "asm",       "global_asm", "compile_error"};
  for (const std::string_view not_code : kNotCode) {
    if (*text == not_code) return false;
  }
  return true;
}

// The calls written in a Rust macro's tokens (`println!("{}", total(x))`), which the grammar keeps
// as plain tokens: a name, a path (`a::b`) or a receiver and name (`x.m`), then parenthesised
// tokens.
void macro_calls(Walk& w, size_t depth) {
  if (!w.content_is_utf8 || !in_macro_call(w, depth)) return;
  bool checked_definition = false;
  TSNode first{};             // the first token of the name path ending at the previous child
  TSNode last{};              // the previous child
  std::string_view previous;  // its kind
  for (const TSNode child : languages::util::children(w.frames[depth].node)) {
    const std::string_view kind = ts_node_type(child);
    if (kind == "identifier" || kind == "self") {
      // A name after "." on something other than a name path (`f().g`, `a[0].g`) is a method
      // of a value the tokens do not tell: no call is read there.
      if (previous == "." && ts_node_is_null(first)) {
        last = child;
        previous = "?";
        continue;
      }
      if (ts_node_is_null(first) || (previous != "::" && previous != ".")) first = child;
    } else if (kind == "token_tree" && previous == "identifier" && !ts_node_is_null(first) &&
               ts_node_child_count(child) > 0 &&
               std::string_view(ts_node_type(ts_node_child(child, 0))) == "(") {
      if (!checked_definition) {
        checked_definition = true;
        if (in_macro_definition(w, depth)) return;
      }
      const uint32_t start = ts_node_start_byte(first);
      const std::string_view callee = w.content.substr(start, ts_node_end_byte(last) - start);
      auto e = call_edge_of_callee(callee, child, w.path, w.stem, w.scope_of(w.frames[depth]),
                                   w.language);
      if (e && callee.size() <= w.callee_text_left) {
        w.callee_text_left -= callee.size();
        const TSPoint at = ts_node_start_point(first);  // the call spans its name and arguments
        e->edge.span->start_byte = start;
        e->edge.span->start_row = at.row;
        e->edge.span->start_col = at.column;
        bind_to_own_type(w, w.frames[depth].scope, *e);
        bind_in_file(w, w.frames[depth].scope, *e);
        if (e->pending == Pending::ImportedMember) {
          w.receiver_calls.emplace_back(w.out.size(), w.frames[depth].scope);
        }
        w.out.push_back(std::move(*e));
      }
      first = TSNode{};
    } else if (kind != "::" && kind != ".") {
      first = TSNode{};
    }
    last = child;
    previous = kind;
  }
}

void declaration(Walk& w, size_t depth) {
  read_declaration(w.frames[depth].node, w.content, w.language, w.frames[depth].scope, w.declared);
}

// A receiver written through the object itself (`this->packer`) is looked up by its bare name.
std::string_view bare_receiver(std::string_view receiver) {
  constexpr std::string_view kThrough = "this->";
  return receiver.starts_with(kThrough) ? receiver.substr(kThrough.size()) : receiver;
}

// Whether a receiver initialised by the call `callee` can name its type once the symbol table is
// complete: a function (`f`, `T::f`) or a method on a receiver of a declared type (`x.f`). The
// edge then waits for the call's declared return type.
bool await_returned_type(const Walk& w, size_t scope, std::string_view callee, PendingEdge& e) {
  std::string_view owner;
  std::string_view name = callee;
  if (const size_t dot = callee.rfind('.'); dot != std::string_view::npos) {
    const std::string_view receiver = callee.substr(0, dot);
    if (receiver.find_first_of(".:") != std::string_view::npos) return false;
    if (receiver == "self" || receiver == "this") {
      const auto& type = enclosing_type(w, scope);
      if (!type) return false;
      owner = *type;
      if (const size_t colons = owner.rfind("::"); colons != std::string_view::npos) {
        owner = owner.substr(colons + 2);
      }
    } else {
      const auto declared = declared_type(w.declared, scope, receiver);
      if (!declared || declared->type.empty()) return false;
      owner = declared->type;
    }
    name = callee.substr(dot + 1);
  } else if (const size_t colons = callee.rfind("::"); colons != std::string_view::npos) {
    owner = named_type(callee.substr(0, colons));
    if (owner.empty()) return false;
    name = callee.substr(colons + 2);
  }
  if (name.empty() || name.find(':') != std::string_view::npos) return false;
  e.pending = Pending::ReturnedMember;
  e.returned =
      std::make_shared<const ReturnedCall>(ReturnedCall{std::string(name), std::string(owner)});
  return true;
}

// TypeScript's types that say nothing of a value's members: a call on such a value is a call on
// the value itself.
bool names_no_type(std::string_view type) {
  return type == "any" || type == "unknown" || type == "object";
}

// A call on a variable, parameter or field of a declared type names that type as its owner:
// `store.Find()` after `var store = new CustomerStore()` is `CustomerStore.Find()`. Declarations
// count wherever they stand in their scope, as a field below its first use does.
void name_receiver_types(Walk& w) {
  for (const auto& [at, scope] : w.receiver_calls) {
    PendingEdge& e = w.out[at];
    const auto declared = declared_type(w.declared, scope, bare_receiver(e.key));
    if (!declared || names_no_type(declared->type)) continue;
    if (!declared->type.empty()) {
      e.key = std::string(declared->type);
      e.typed_receiver = true;
    } else if (await_returned_type(w, scope, declared->call, e)) {
      e.key = std::string(bare_receiver(e.key));
    }
  }
}

// The names of the bases a class declaration names directly, without qualifiers or type
// arguments: Python's superclasses, Java's superclass, C++'s base classes.
std::vector<std::string> base_names(TSNode node, std::string_view content, Language language) {
  std::vector<std::string> out;
  const auto add = [&](TSNode name) {
    const auto text = languages::util::node_text(name, content);
    if (!text) return;
    std::string_view bare = text::trim(*text);
    bare = bare.substr(0, bare.find('<'));
    if (const size_t cut = bare.find_last_of(".:"); cut != std::string_view::npos) {
      bare = bare.substr(cut + 1);
    }
    if (!bare.empty()) out.emplace_back(bare);
  };
  TSNode list{};
  if (language == Language::Python) {
    list = ts_node_child_by_field_name(node, "superclasses", 12);
  } else if (language == Language::Java) {
    list = ts_node_child_by_field_name(node, "superclass", 10);
  } else if (language == Language::Cpp) {
    for (const TSNode child : languages::util::children(node)) {
      if (std::string_view(ts_node_type(child)) == "base_class_clause") list = child;
    }
  }
  if (ts_node_is_null(list)) return out;
  for (uint32_t i = 0; i < ts_node_named_child_count(list); ++i) {
    const TSNode child = ts_node_named_child(list, i);
    const std::string_view kind = ts_node_type(child);
    if (kind == "identifier" || kind == "attribute" || kind == "type_identifier" ||
        kind == "qualified_identifier" || kind == "template_type" || kind == "generic_type" ||
        kind == "scoped_type_identifier") {
      add(child);
    }
  }
  return out;
}

bool opens_type(syntax::ScopeRule rule) {
  using syntax::ScopeRule;
  return rule == ScopeRule::ClassLike || rule == ScopeRule::OtherType ||
         rule == ScopeRule::RustType || rule == ScopeRule::RustImpl || rule == ScopeRule::CppClass;
}

// A call on the result of a call takes the type that call's declared return type names, as a
// call on a typed local does: `p.tokens().advance()` reaches `Tokens::advance`.
void name_chained_types(Walk& w) {
  for (Walk::Chained& chained : w.chained_calls) {
    PendingEdge waiting = w.out[chained.at];
    if (!await_returned_type(w, chained.scope, chained.inner, waiting)) continue;
    // Without a known return type the target stays as the callee names it (`a()::b`).
    if (waiting.edge.target.text.empty()) {
      waiting.edge.target = FQN(waiting.key + "::" + waiting.member);
    }
    waiting.key.clear();
    waiting.member = std::move(chained.member);
    w.out[chained.at] = std::move(waiting);
  }
}

// A TypeScript or JavaScript function value bound to a name opens the scope of the symbol its
// binding made (the symbol spans the declarator, assignment or pair around it); a named function
// expression bound to nothing, that of its own symbol.
const FunctionScope* bound_function_scope(const Walk& w, syntax::ScopeRule rule, size_t depth) {
  if (rule != syntax::ScopeRule::Arrow && rule != syntax::ScopeRule::FunctionValue) {
    return nullptr;
  }
  const TSNode site = w.parent_of(depth);
  auto it = ts_node_is_null(site) ? w.own.functions.end() : w.own.functions.find(range_key(site));
  // A function expression bound to nothing is a symbol of its own span.
  if (it == w.own.functions.end()) it = w.own.functions.find(range_key(w.frames[depth].node));
  if (it == w.own.functions.end()) return nullptr;
  return &it->second;
}

// A script's function value used where it is written: passed as an argument, returned, or
// stored into a property or a collection (`this.on('mount', function onmount() {})`,
// `res.send = function send() {}`). Its symbol is referenced there, by the enclosing scope; a
// value bound to a variable is referenced where the variable is used instead.
void function_value_use(Walk& w, size_t depth, const std::string& fqn) {
  const TSNode site = w.parent_of(depth);
  if (ts_node_is_null(site)) return;
  const std::string_view kind = ts_node_type(site);
  bool used =
      kind == "arguments" || kind == "return_statement" || kind == "array" || kind == "pair";
  // The body of an arrow function is what it returns (`(_super) => function EmptyErrorImpl() {}`).
  if (kind == "arrow_function") {
    const TSNode body = ts_node_child_by_field_name(site, "body", 4);
    used = !ts_node_is_null(body) && ts_node_eq(body, w.frames[depth].node);
  }
  if (kind == "assignment_expression") {
    const TSNode left = ts_node_child_by_field_name(site, "left", 4);
    const std::string_view left_kind = ts_node_is_null(left) ? "" : ts_node_type(left);
    used = left_kind == "member_expression" || left_kind == "subscript_expression";
  }
  if (!used) return;
  const auto& scope = w.scope_of(w.frames[depth]);
  PendingEdge e = edge(w, scope ? *scope : std::string(w.stem) + "::__top_level__", EdgeKind::Calls,
                       w.frames[depth].node);
  e.edge.target = FQN(fqn);
  w.out.push_back(std::move(e));
}

// The node's own edges, then the scope it opens for its children.
void process(Walk& w) {
  const size_t depth = w.frames.size() - 1;
  Frame& frame = w.frames[depth];
  const TSNode node = frame.node;
  const uint32_t f = w.kinds.of(node);
  if (depth <= w.imports_blocked_below) w.imports_blocked_below = SIZE_MAX;
  if ((f & syntax::kCollectImport) && w.imports_blocked_below == SIZE_MAX &&
      !read_import(node, w.content, w.imports, w.language)) {
    w.imports_blocked_below = depth;
  }
  if (f & syntax::kTypedName) declaration(w, depth);
  if (w.language == Language::Rust && std::string_view(ts_node_type(node)) == "token_tree") {
    macro_calls(w, depth);
  }
  if (f & syntax::kCallKind) {
    call_edge(w, depth);
  } else if (f & syntax::kHeritageKind) {
    heritage_edges(w, depth);
  } else if (f & syntax::kEdgeImportKind) {
    import_edges(w, depth);
  }
  Frame& same = w.frames[depth];
  same.child_scope = same.scope;
  same.child_scope_is_impl = same.scope_is_impl;
  const syntax::ScopeRule rule = w.kinds.scope_of(node);
  if (rule == syntax::ScopeRule::None || w.frames.size() > syntax::kMaxSymbolDepth) return;
  ScopeContext context{w.content,         w.stem, w.language, &w.scope_of(same), same.scope_is_impl,
                       w.parent_of(depth)};
  std::optional<std::string> opened;
  std::optional<std::string> owner;
  if (auto it = w.own.functions.find(range_key(node)); rule == syntax::ScopeRule::Function &&
                                                       w.language == Language::Cpp &&
                                                       it != w.own.functions.end()) {
    opened = it->second.fqn;
    owner = it->second.owner;
  } else if (const FunctionScope* bound = bound_function_scope(w, rule, depth)) {
    opened = bound->fqn;
    owner = bound->owner;
    function_value_use(w, depth, bound->fqn);
  } else if (rule != syntax::ScopeRule::FunctionValue) {
    opened = determine_scope(rule, node, context);
    if (opened && opens_type(rule)) owner = opened;
  }
  if (!opened) return;
  w.scopes.push_back(std::move(opened));
  w.owners.push_back(std::move(owner));
  w.bases.push_back(opens_type(rule) ? base_names(node, w.content, w.language)
                                     : std::vector<std::string>{});
  w.declared.parents.push_back(w.frames[depth].scope);
  Frame& again = w.frames[depth];
  again.child_scope = w.scopes.size() - 1;
  again.child_scope_is_impl = rule == syntax::ScopeRule::RustImpl;
}

// The name of the type that the call awaited by `e` returns, when the table knows the called
// symbol and its declared return type names a type ("Self" names the method's owner).
std::optional<std::string> returned_type(const ParseSymbolTable& symbols, const PendingEdge& e,
                                         std::string_view stem, uint64_t order) {
  const ReturnedCall& call = *e.returned;
  std::string fqn;
  if (call.owner.empty()) {
    fqn = symbols.resolve_before(call.name, stem, order);
  } else {
    const auto* fqns = symbols.symbols_of(call.name);
    if (fqns == nullptr) return std::nullopt;
    const std::string tail = "::" + call.owner + "::" + call.name;
    size_t found = 0;
    for (const RegisteredSymbol& candidate : *fqns) {
      if (!candidate.fqn.ends_with(tail) || candidate.fqn == fqn) continue;
      fqn = candidate.fqn;
      ++found;
    }
    if (found != 1) return std::nullopt;
  }
  const auto returned = symbols.return_type_of(call.name, fqn);
  if (!returned) return std::nullopt;
  std::string_view type = named_type(*returned);
  if (type == "Self") type = call.owner;
  if (type.empty()) return std::nullopt;
  return std::string(type);
}

void apply_file_imports(PendingEdge& e, const ImportMap& imports, const ImportMap& required,
                        Language language) {
  // A Python file calls the function it imported, not another module's namesake.
  if (language == Language::Python && e.pending == Pending::PlainName) {
    if (auto it = imports.find(e.key); it != imports.end()) {
      e.edge.target = FQN(it->second + "::" + e.key);
      e.pending = Pending::None;
    }
    return;
  }
  // Elsewhere an import comes after the file's own package; a Go import names packages only.
  if (e.pending == Pending::PlainName) {
    if (language == Language::Go) return;
    if (auto it = imports.find(e.key); it != imports.end()) {
      e.member = it->second;
    } else if (auto at = required.find(e.key); at != required.end()) {
      e.member = at->second;
    }
    return;
  }
  if (e.pending != Pending::ImportedMember && e.pending != Pending::ImportedBase) return;
  auto it = imports.find(e.key);
  if (it == imports.end()) {
    const bool script = language == Language::TypeScript || language == Language::JavaScript;
    e.pending = e.pending == Pending::ImportedBase ? Pending::BaseType
                : script                           ? Pending::MemberOfValue
                                                   : Pending::MemberOfSymbol;
    return;
  }
  std::string target = it->second + "::" + e.key;
  if (e.pending == Pending::ImportedMember) target += "::" + e.member;
  e.edge.target = FQN(std::move(target));
  e.pending = Pending::None;
}

Frame child_frame(const Frame& parent, TSNode child) {
  Frame f;
  f.node = child;
  f.scope = parent.child_scope;
  f.scope_is_impl = parent.child_scope_is_impl;
  return f;
}

}  // namespace

std::string untied_call_target(std::string_view name) { return "::" + std::string(name); }

std::string make_fqn(std::string_view stem, const std::optional<std::string>& scope,
                     std::string_view name) {
  std::string out = scope ? *scope : std::string(stem);
  out += "::";
  out += name;
  return out;
}

FileSymbols file_symbols(const std::vector<CodeNode>& nodes, Language language) {
  FileSymbols symbols;
  for (const CodeNode& n : nodes) symbols.fqns.insert(n.fqn.text);
  FunctionScopes& out = symbols.functions;
  if (language != Language::Cpp && language != Language::TypeScript &&
      language != Language::JavaScript) {
    return symbols;
  }
  for (const CodeNode& n : nodes) {
    if (n.kind == NodeKind::Function || n.kind == NodeKind::Method) {
      out.emplace(
          range_key(n.span.start_byte, n.span.end_byte),
          FunctionScope{n.fqn.text, n.kind == NodeKind::Method ? n.parent_fqn : std::nullopt});
    }
  }
  return symbols;
}

FileEdges collect_file_edges(const TSTree* tree, std::string_view content, std::string_view path,
                             std::string_view stem, Language language, const FileSymbols& symbols) {
  const TSNode root = ts_tree_root_node(tree);
  Walk w{content, path, stem, language, syntax::kind_table(language, ts_tree_language(tree)),
         symbols};
  w.callee_text_left = content.size() * syntax::kCalleeTextPerByte + syntax::kCalleeTextSlack;
  w.content_is_utf8 = text::is_valid_utf8(content);
  w.frames.push_back(Frame{root});
  syntax::Cursor cursor(root);
  while (true) {
    process(w);
    if (cursor.first_child()) {
      w.frames.push_back(child_frame(w.frames.back(), cursor.node()));
      continue;
    }
    bool moved = false;
    while (w.frames.size() > 1) {
      if (cursor.next_sibling()) {
        w.frames.back() = child_frame(w.frames[w.frames.size() - 2], cursor.node());
        moved = true;
        break;
      }
      cursor.parent();
      w.frames.pop_back();
    }
    if (!moved) break;
  }
  name_receiver_types(w);
  name_chained_types(w);
  // Imports count wherever they stand in the file, also below their first use.
  for (PendingEdge& e : w.out) apply_file_imports(e, w.imports, w.required, language);
  FileEdges result;
  result.edges = std::move(w.out);
  result.imports.assign(w.imports.begin(), w.imports.end());
  std::sort(result.imports.begin(), result.imports.end());
  return result;
}

std::vector<CodeEdge> resolve_edges(std::vector<PendingEdge> edges, const ParseSymbolTable& symbols,
                                    std::string_view stem, std::string_view path, Language language,
                                    uint64_t order) {
  std::vector<CodeEdge> out;
  out.reserve(edges.size());
  for (PendingEdge& e : edges) {
    switch (e.pending) {
      case Pending::None:
      case Pending::ImportedMember:
      case Pending::ImportedBase:
        break;
      case Pending::ReturnedMember:
        if (auto type = returned_type(symbols, e, stem, order)) {
          e.edge.target = FQN(*type + "::" + e.member);
          break;
        }
        if (e.key.empty()) break;  // a call on a call's result keeps the target it was given
        [[fallthrough]];
      case Pending::MemberOfSymbol: {
        // A receiver that names neither a symbol nor a type is a value of unknown type: its call
        // keeps the receiver as written (`worker.join`), which names no symbol's member either.
        // A type is named as a call is: its own file's or package's first (Go: only those).
        const auto* fqns = symbols.symbols_of(e.key);
        if (fqns != nullptr && !fqns->empty()) {
          const RegisteredSymbol* type =
              symbols.resolve_type(e.key, path, /*package_only=*/language == Language::Go);
          if (type == nullptr) continue;
          const RegisteredSymbol* method = symbols.member_of(*type, e.member);
          e.edge.target = FQN(method != nullptr ? method->fqn : type->fqn + "::" + e.member);
        } else {
          e.edge.target = FQN(e.key + (e.typed_receiver ? "::" : ".") + e.member);
        }
        break;
      }
      case Pending::MemberOfValue: {
        // A script's objects are named by the variables that hold them: `app.use()` names the
        // member `use` of an object `app`, wherever it was attached.
        const auto* fqns = symbols.symbols_of(e.key);
        std::string target = e.key + "::" + e.member;
        if (fqns != nullptr && !fqns->empty()) {
          std::string member = fqns->front().fqn + "::" + e.member;
          const auto* members = symbols.symbols_of(e.member);
          if (members != nullptr &&
              std::any_of(members->begin(), members->end(),
                          [&member](const auto& entry) { return entry.fqn == member; })) {
            target = std::move(member);
          }
        }
        e.edge.target = FQN(std::move(target));
        break;
      }
      case Pending::PlainName: {
        // `member` holds the module the file imports the name from, if it does.
        const auto* fqns = symbols.symbols_of(e.key);
        std::optional<std::string_view> imported;
        if (!e.member.empty()) imported = e.member;
        if ((fqns == nullptr || fqns->empty()) && !imported) {
          e.edge.target = FQN(symbols.resolve_before(e.key, stem, order));
          break;
        }
        auto target = symbols.resolve_call(
            e.key, path, imported,
            /*link_wide=*/language == Language::C || language == Language::Cpp);
        // A name of no function the call can see (a builtin, another type's method) is kept as
        // the global name, which ties to no symbol: a later run that defines the name anew finds
        // the call by it.
        e.edge.target = FQN(target ? std::move(*target) : untied_call_target(e.key));
        break;
      }
      case Pending::BaseType: {
        const auto* fqns = symbols.symbols_of(e.key);
        e.edge.target = FQN(fqns != nullptr && !fqns->empty() ? fqns->front().fqn : e.key);
        break;
      }
    }
    out.push_back(std::move(e.edge));
  }
  return out;
}

std::vector<CodeEdge> extract_edges(const TSTree* tree, std::string_view content,
                                    std::string_view path, std::string_view stem, Language language,
                                    ParseSymbolTable& symbols) {
  const FileSymbols own =
      file_symbols(node_extractor::extract_nodes(tree, content, path, stem, language), language);
  FileEdges file = collect_file_edges(tree, content, path, stem, language, own);
  const uint64_t order = symbols.next_order();
  auto edges = resolve_edges(std::move(file.edges), symbols, stem, path, language, order);
  for (const auto& [name, module] : file.imports) symbols.register_import_at(name, module, order);
  return edges;
}

}  // namespace tw::edge_extractor
