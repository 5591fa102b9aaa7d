#include "tw/core/text.h"
#include "tw/parser/edge_extractor.h"
#include "tw/parser/node_extractor.h"

#include "edge_extractor/calls.h"
#include "edge_extractor/imports.h"
#include "edge_extractor/pending.h"
#include "edge_extractor/receivers.h"
#include "edge_extractor/scopes.h"
#include "languages/adapter_util.h"
#include "syntax/handles.h"
#include "syntax/kind_table.h"
#include "syntax/limits.h"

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
  const FunctionScopes& function_scopes;
  ImportMap imports = {};
  // Imports are not read below a node at this depth (an unreadable TypeScript import).
  size_t imports_blocked_below = SIZE_MAX;
  std::vector<std::optional<std::string>> scopes{std::nullopt};
  std::vector<Frame> frames = {};
  std::vector<PendingEdge> out = {};
  DeclaredTypes declared = {};
  // Calls on a receiver (`x.m()`): the edge's position in `out` and the scope of the call.
  std::vector<std::pair<size_t, size_t>> receiver_calls = {};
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
  e.edge.span = span_of(at);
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

// A call's edge, unless its text would overdraw what the file's calls may keep: a chain of calls
// on calls (f()()()...) repeats ever longer callees, quadratic in the file's size.
void call_edge(Walk& w, size_t depth) {
  auto e = extract_call_edge(w.frames[depth].node, w.content, w.content_is_utf8, w.path, w.stem,
                             w.scope_of(w.frames[depth]), w.kinds);
  if (!e) return;
  const size_t kept = e->key.size() + e->member.size() + e->edge.target.text.size();
  if (kept > w.callee_text_left) return;
  w.callee_text_left -= kept;
  if (e->pending == Pending::ImportedMember) {
    w.receiver_calls.emplace_back(w.out.size(), w.frames[depth].scope);
  }
  w.out.push_back(std::move(*e));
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
    const auto declared = declared_type(w.declared, scope, receiver);
    if (!declared || declared->type.empty()) return false;
    owner = declared->type;
    name = callee.substr(dot + 1);
  } else if (const size_t colons = callee.rfind("::"); colons != std::string_view::npos) {
    owner = named_type(callee.substr(0, colons));
    if (owner.empty()) return false;
    name = callee.substr(colons + 2);
  }
  if (name.empty() || name.find(':') != std::string_view::npos) return false;
  e.pending = Pending::ReturnedMember;
  e.call_owner = std::string(owner);
  e.call_name = std::string(name);
  return true;
}

// A call on a variable, parameter or field of a declared type names that type as its owner:
// `store.Find()` after `var store = new CustomerStore()` is `CustomerStore.Find()`. Declarations
// count wherever they stand in their scope, as a field below its first use does.
void name_receiver_types(Walk& w) {
  for (const auto& [at, scope] : w.receiver_calls) {
    PendingEdge& e = w.out[at];
    const auto declared = declared_type(w.declared, scope, bare_receiver(e.key));
    if (!declared) continue;
    if (!declared->type.empty()) {
      e.key = std::string(declared->type);
    } else if (await_returned_type(w, scope, declared->call, e)) {
      e.key = std::string(bare_receiver(e.key));
    }
  }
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
  if (auto it = w.function_scopes.find(range_key(node));
      rule == syntax::ScopeRule::Function && it != w.function_scopes.end()) {
    opened = it->second;
  } else {
    opened = determine_scope(rule, node, context);
  }
  if (!opened) return;
  w.scopes.push_back(std::move(opened));
  w.declared.parents.push_back(w.frames[depth].scope);
  Frame& again = w.frames[depth];
  again.child_scope = w.scopes.size() - 1;
  again.child_scope_is_impl = rule == syntax::ScopeRule::RustImpl;
}

// The name of the type that the call awaited by `e` returns, when the table knows the called
// symbol and its declared return type names a type ("Self" names the method's owner).
std::optional<std::string> returned_type(const ParseSymbolTable& symbols, const PendingEdge& e,
                                         std::string_view stem, uint64_t order) {
  std::string fqn;
  if (e.call_owner.empty()) {
    fqn = symbols.resolve_before(e.call_name, stem, order);
  } else {
    const auto* fqns = symbols.symbols_of(e.call_name);
    if (fqns == nullptr) return std::nullopt;
    const std::string tail = "::" + e.call_owner + "::" + e.call_name;
    size_t found = 0;
    for (const RegisteredSymbol& candidate : *fqns) {
      if (!candidate.fqn.ends_with(tail) || candidate.fqn == fqn) continue;
      fqn = candidate.fqn;
      ++found;
    }
    if (found != 1) return std::nullopt;
  }
  const auto returned = symbols.return_type_of(e.call_name, fqn);
  if (!returned) return std::nullopt;
  std::string_view type = named_type(*returned);
  if (type == "Self") type = e.call_owner;
  if (type.empty()) return std::nullopt;
  return std::string(type);
}

void apply_file_imports(PendingEdge& e, const ImportMap& imports) {
  if (e.pending != Pending::ImportedMember && e.pending != Pending::ImportedBase) return;
  auto it = imports.find(e.key);
  if (it == imports.end()) {
    e.pending = e.pending == Pending::ImportedMember ? Pending::MemberOfSymbol : Pending::BaseType;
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

FunctionScopes function_scopes(const std::vector<CodeNode>& nodes, Language language) {
  FunctionScopes out;
  if (language != Language::Cpp) return out;
  for (const CodeNode& n : nodes) {
    if (n.kind == NodeKind::Function || n.kind == NodeKind::Method) {
      out.emplace(range_key(n.start_byte, n.end_byte), n.fqn.text);
    }
  }
  return out;
}

FileEdges collect_file_edges(const TSTree* tree, std::string_view content, std::string_view path,
                             std::string_view stem, Language language,
                             const FunctionScopes& scopes) {
  const TSNode root = ts_tree_root_node(tree);
  Walk w{content, path, stem, language, syntax::kind_table(language, ts_tree_language(tree)),
         scopes};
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
  // Imports count wherever they stand in the file, also below their first use.
  for (PendingEdge& e : w.out) apply_file_imports(e, w.imports);
  FileEdges result;
  result.edges = std::move(w.out);
  result.imports.assign(w.imports.begin(), w.imports.end());
  std::sort(result.imports.begin(), result.imports.end());
  return result;
}

std::vector<CodeEdge> resolve_edges(std::vector<PendingEdge> edges, const ParseSymbolTable& symbols,
                                    std::string_view stem, uint64_t order) {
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
        [[fallthrough]];
      case Pending::MemberOfSymbol: {
        const auto* fqns = symbols.symbols_of(e.key);
        const std::string& base = fqns != nullptr && !fqns->empty() ? fqns->front().fqn : e.key;
        e.edge.target = FQN(base + "::" + e.member);
        break;
      }
      case Pending::PlainName:
        e.edge.target = FQN(symbols.resolve_before(e.key, stem, order));
        break;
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
  const FunctionScopes scopes = function_scopes(
      language == Language::Cpp ? node_extractor::extract_nodes(tree, content, path, stem, language)
                                : std::vector<CodeNode>{},
      language);
  FileEdges file = collect_file_edges(tree, content, path, stem, language, scopes);
  const uint64_t order = symbols.next_order();
  auto edges = resolve_edges(std::move(file.edges), symbols, stem, order);
  for (const auto& [name, module] : file.imports) symbols.register_import_at(name, module, order);
  return edges;
}

}  // namespace tw::edge_extractor
