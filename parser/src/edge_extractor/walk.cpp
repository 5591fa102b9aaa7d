#include "edge_extractor/walk.h"

#include "tw/core/text.h"
#include "tw/parser/edge_extractor.h"
#include "tw/parser/node_extractor.h"

#include "edge_extractor/calls.h"
#include "edge_extractor/chained_calls.h"
#include "edge_extractor/imports.h"
#include "edge_extractor/own_types.h"
#include "edge_extractor/pending.h"
#include "edge_extractor/receivers.h"
#include "edge_extractor/rust_macros.h"
#include "edge_extractor/scopes.h"
#include "edge_extractor/typed_receivers.h"
#include "edge_extractor/value_names.h"
#include "languages/adapter_util.h"
#include "languages/table.h"
#include "languages/typescript.h"
#include "syntax/handles.h"
#include "syntax/kind_table.h"
#include "syntax/limits.h"
#include "syntax/span.h"

#include <algorithm>

namespace tw::edge_extractor {
namespace {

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

// The class a C# attribute names: `[Marker]` and `[Marker("x")]` name `MarkerAttribute`, as does
// `[MarkerAttribute]`; `[Ns.Marker]` and `[Marker<T>]` name it too.
std::optional<std::string> attribute_class(TSNode attribute, std::string_view content) {
  TSNode name = ts_node_child_by_field_name(attribute, "name", 4);
  while (!ts_node_is_null(name)) {
    const std::string_view kind = ts_node_type(name);
    if (kind == "qualified_name" || kind == "alias_qualified_name") {
      name = ts_node_child_by_field_name(name, "name", 4);
    } else if (kind == "generic_name") {
      name = ts_node_named_child(name, 0);
    } else {
      break;
    }
  }
  if (ts_node_is_null(name) || std::string_view(ts_node_type(name)) != "identifier") {
    return std::nullopt;
  }
  auto text = base_name(name, content);
  if (!text) return std::nullopt;
  if (!text->ends_with("Attribute")) *text += "Attribute";
  return text;
}

// A C# attribute uses its class: the declaration it stands on refers to it (an assembly's
// attribute, the file's top level).
void attribute_edge(Walk& w, size_t depth) {
  const TSNode node = w.frames[depth].node;
  auto name = attribute_class(node, w.content);
  if (!name) return;
  const auto& scope = w.scope_of(w.frames[depth]);
  PendingEdge e = edge(w, scope ? *scope : std::string(w.stem) + "::__top_level__",
                       EdgeKind::TypeReference, node);
  e.pending = Pending::BaseType;
  e.key = std::move(*name);
  w.out.push_back(std::move(e));
}

void import_edges(Walk& w, size_t depth) {
  const TSNode node = w.frames[depth].node;
  auto t = languages::util::node_text(node, w.content);
  if (!t) return;
  auto module = extract_module_from_import(*t);
  if (!module) return;
  const auto& scope = w.scope_of(w.frames[depth]);
  const std::string base = scope ? *scope : std::string(w.stem);
  if (!languages::is_script(w.language)) {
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

// A call's edge, unless its text would overdraw what the file's calls may keep: a chain of calls
// on calls (f()()()...) repeats ever longer callees, quadratic in the file's size, and every
// call of a long-named function repeats its name as the edge's source.
void call_edge(Walk& w, size_t depth) {
  auto e = extract_call_edge(w.frames[depth].node, w.content, w.content_is_utf8, w.path, w.stem,
                             w.scope_of(w.frames[depth]), w.kinds);
  if (!e) return;
  if (e->pending == Pending::PlainName && calls_a_value(w, depth, e->key)) return;
  const size_t kept =
      e->key.size() + e->member.size() + e->edge.target.text.size() + e->edge.source.text.size();
  if (kept > w.callee_text_left) return;
  w.callee_text_left -= kept;
  if (!bind_to_own_type(w, w.frames[depth].scope, *e)) return;
  // A callee of three parts or more, or a C++ one written with "->", may call a field's method.
  if ((e->pending == Pending::None && e->key.empty()) ||
      (e->pending == Pending::PlainName && e->key.find("->") != std::string::npos)) {
    std::string joined;
    if (auto callee =
            callee_view(w.frames[depth].node, w.content, w.content_is_utf8, w.kinds, joined)) {
      note_field_call(w, w.out.size(), w.frames[depth].scope, *callee);
    }
  }
  bind_in_file(w, w.frames[depth].scope, *e);
  if (e->pending == Pending::ImportedMember) {
    w.receiver_calls.emplace_back(w.out.size(), w.frames[depth].scope);
  }
  note_chained_call(w, depth);
  w.out.push_back(std::move(*e));
}

// The name of the type whose field a declaration declares, or empty: for Go the struct's own
// type spec (a grouped declaration names several types), else the type whose scope holds it.
std::string_view field_owner(const Walk& w, size_t depth) {
  const TSNode node = w.frames[depth].node;
  const bool field = std::string_view(ts_node_type(node)) == "field_declaration" ||
                     (depth > 0 && std::string_view(ts_node_type(w.parent_of(depth))) ==
                                       "field_declaration");  // C#'s variable declaration
  if (!field) return {};
  if (w.language == Language::Go) {
    if (depth < 3) return {};
    const TSNode spec = w.frames[depth - 3].node;  // type_spec > struct_type > field list > field
    if (std::string_view(ts_node_type(spec)) != "type_spec") return {};
    const auto name =
        languages::util::node_text(ts_node_child_by_field_name(spec, "name", 4), w.content);
    return name ? *name : std::string_view();
  }
  const auto& owner = w.owners[w.frames[depth].scope];
  if (!owner) return {};
  return fqn_last_segment(*owner);
}

void declaration(Walk& w, size_t depth) {
  w.declared.field_owner = field_owner(w, depth);
  read_declaration(w.frames[depth].node, w.content, w.language, w.frames[depth].scope, w.declared);
  w.declared.field_owner = {};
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

// The object a function value bound to one of its members is a function of, which `this` names
// in it: for res.send = function send() {} the symbol of the file holding send, less its name
// (stem::res). None for a function bound to a plain name, to a module's exports or to a prototype
// (a method, whose owner is its type).
std::optional<std::string> bound_object(const Walk& w, size_t depth, const std::string& fqn) {
  TSNode ancestors[3];
  size_t count = 0;
  for (size_t up = 1; up <= 3 && up <= depth; ++up) ancestors[count++] = w.frames[depth - up].node;
  const auto binding =
      languages::typescript::function_binding(w.frames[depth].node, ancestors, count, w.content);
  if (!binding || binding->method || binding->owner.empty()) return std::nullopt;
  const std::string tail = "::" + binding->name;
  if (!fqn.ends_with(tail)) return std::nullopt;
  return fqn.substr(0, fqn.size() - tail.size());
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

// Whether the scope opened by the rule stands for a declaration that node extraction makes a
// symbol of: a function, a method or a type.
bool names_a_symbol(syntax::ScopeRule rule) {
  using syntax::ScopeRule;
  switch (rule) {
    case ScopeRule::Function:
    case ScopeRule::Arrow:
    case ScopeRule::MethodDefinition:
    case ScopeRule::MethodDeclaration:
    case ScopeRule::Constructor:
    case ScopeRule::RustFunction:
    case ScopeRule::ClassLike:
    case ScopeRule::OtherType:
    case ScopeRule::RustType:
    case ScopeRule::CppClass:
      return true;
    default:
      return false;
  }
}

// Calls start at the symbol the file holds for the declaration around them. Scopes nest by name
// (outer::inner), whereas a function or class declared inside a function is a symbol of its own
// at the file's top level (stem::inner): the symbol made from the same syntax node names the
// scope. A declaration no symbol stands for (a function inside a method) names none: its calls
// belong to the nearest enclosing symbol; a type keeps its owner for calls on itself. Returns
// false when the scope is not to be opened at all.
bool own_symbol_scope(const Walk& w, size_t depth, std::optional<std::string>& scope) {
  const TSNode node = w.frames[depth].node;
  if (auto it = w.own.symbols.find(range_key(node)); it != w.own.symbols.end()) {
    scope = it->second;
    return true;
  }
  if (w.own.fqns.count(*scope) != 0) return true;
  scope = w.scope_of(w.frames[depth]);
  return opens_type(w.kinds.scope_of(node));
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
  if (w.language == Language::CSharp && std::string_view(ts_node_type(node)) == "attribute") {
    attribute_edge(w, depth);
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
  bool object = false;
  if (auto it = w.own.functions.find(range_key(node)); rule == syntax::ScopeRule::Function &&
                                                       w.language == Language::Cpp &&
                                                       it != w.own.functions.end()) {
    opened = it->second.fqn;
    owner = it->second.owner;
  } else if (const FunctionScope* bound = bound_function_scope(w, rule, depth)) {
    opened = bound->fqn;
    owner = bound->owner;
    if (!owner) {
      owner = bound_object(w, depth, bound->fqn);
      object = owner.has_value();
    }
    function_value_use(w, depth, bound->fqn);
  } else if (rule != syntax::ScopeRule::FunctionValue) {
    opened = determine_scope(rule, node, context);
    if (opened && opens_type(rule)) owner = opened;
    if (opened && names_a_symbol(rule)) {
      if (!own_symbol_scope(w, depth, opened)) return;  // a function no symbol stands for
    }
  }
  if (!opened && !owner) return;
  w.scopes.push_back(std::move(opened));
  w.owners.push_back(std::move(owner));
  w.objects.push_back(object ? 1 : 0);
  w.bases.push_back(opens_type(rule) ? base_names(node, w.content, w.language)
                                     : std::vector<std::string>{});
  w.declared.parents.push_back(w.frames[depth].scope);
  Frame& again = w.frames[depth];
  again.child_scope = w.scopes.size() - 1;
  again.child_scope_is_impl = rule == syntax::ScopeRule::RustImpl;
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
    e.pending = e.pending == Pending::ImportedBase ? Pending::BaseType
                : languages::is_script(language)   ? Pending::MemberOfValue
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

std::string make_fqn(std::string_view stem, const std::optional<std::string>& scope,
                     std::string_view name) {
  std::string out = scope ? *scope : std::string(stem);
  out += "::";
  out += name;
  return out;
}

FileSymbols file_symbols(const std::vector<CodeNode>& nodes, Language language) {
  FileSymbols symbols;
  for (const CodeNode& n : nodes) {
    symbols.fqns.insert(n.fqn.text);
    symbols.symbols.emplace(range_key(n.span.start_byte, n.span.end_byte), n.fqn.text);
  }
  FunctionScopes& out = symbols.functions;
  if (language != Language::Cpp && !languages::is_script(language)) {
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
  name_field_types(w);
  name_chained_types(w);
  // Imports count wherever they stand in the file, also below their first use.
  for (PendingEdge& e : w.out) apply_file_imports(e, w.imports, w.required, language);
  FileEdges result;
  result.edges = std::move(w.out);
  result.imports.assign(w.imports.begin(), w.imports.end());
  std::sort(result.imports.begin(), result.imports.end());
  return result;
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
