#include "tw/core/text.h"
#include "tw/parser/node_extractor.h"

#include "languages/adapter_util.h"
#include "languages/cpp_lang.h"
#include "languages/go_lang.h"
#include "languages/python.h"
#include "languages/rust_lang.h"
#include "languages/table.h"
#include "languages/typescript.h"
#include "node_extractor/dispatch.h"
#include "node_extractor/metrics.h"
#include "syntax/handles.h"
#include "syntax/kind_table.h"
#include "syntax/limits.h"
#include "syntax/span.h"
#include <tree_sitter/api.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace tw::node_extractor {
namespace {

using syntax::KindTable;

constexpr int kNoParent = -1;

// How a node is met by the walk: classified, walked through to its children, or not at all.
enum class Role : uint8_t { Skip, Visit, ChildrenOnly };
// How the children of a node are met.
enum class Policy : uint8_t { None, Plain, Members, AllVisit };

struct Frame {
  TSNode node;
  Role role = Role::Skip;
  int parent = kNoParent;  // output index of the symbol the node is met under
  TSNode prev{};           // previous sibling; null for a first child
  bool exported = false;   // the node or one of its ancestors is an export statement
  Policy policy = Policy::None;
  int child_parent = kNoParent;
  int symbol = kNoParent;    // output index of the symbol the node made
  uint32_t flow_before = 0;  // control-flow nodes met before this node
  size_t ns = 0;             // index into Walk::namespaces of the enclosing C++ namespace
  size_t child_ns = 0;
  bool in_branch = false;  // inside a conditional block of a class body
  bool test_only = false;  // inside a Rust module compiled for tests only ("#[cfg(test)]")
};

struct Classified {
  NodeKind kind;
  std::optional<std::string> name;
  // Go methods: the receiver's type; Rust methods: the type of their impl block
  std::optional<std::string> receiver = std::nullopt;
  // C++ test macro blocks: the suite that qualifies the name without being its parent
  std::optional<std::string> qualifier = std::nullopt;
  // A TypeScript or JavaScript function value, named by what it is bound to.
  std::string owner = {};  // the "::"-joined qualifier of its name (its type, for a method)
  bool exported = false;   // bound to the module's exports
  TSNode site{};           // the declarator, assignment or pair that binds it: its span
  size_t site_depth = 0;   // the site's frame
  bool value = false;      // a function value: a declaration of the same name wins over it
};

struct Walk {
  std::string_view content;
  std::string_view path;
  std::string_view stem;
  Language language;
  const KindTable& kinds;
  std::vector<CodeNode> out = {};
  std::vector<TSNode> made = {};  // the syntax node of each output symbol
  std::vector<char> bound = {};   // per output symbol: a function value (an expression)
  uint32_t flow = 0;              // control-flow nodes met so far in pre-order
  std::vector<Frame> frames = {};
  // "::"-led qualifiers of the C++ namespaces met; the first, empty, is the file's own level.
  std::vector<std::string> namespaces{std::string()};
  // The other names of a function bound by a chain of assignments (`chain_aliases`), each with
  // the output index of the symbol made for the function, added after the walk.
  std::vector<std::pair<CodeNode, size_t>> aliases = {};
  // Names of the symbols made inside conditional blocks of class bodies: where two branches
  // define the same member, the first is kept.
  std::unordered_set<std::string> branch_fqns = {};
  // Python's `__all__` list, read once per file: every definition is tested against it, and
  // reading it costs the whole file.
  std::optional<languages::python::ExportList> python_exports = std::nullopt;

  bool is_script() const { return languages::is_script(language); }
};

std::optional<std::string> comment_text(TSNode node, std::string_view content) {
  auto t = languages::util::node_text(node, content);
  if (!t) return std::nullopt;
  return std::string(*t);
}

bool is_comment(const Walk& w, TSNode node) {
  return !ts_node_is_null(node) && w.kinds.has(node, syntax::kComment);
}

// The nearest comment before the node, or before its parent (a declaration inside an export
// statement, whose own previous sibling is the "export" keyword).
std::optional<std::string> script_docstring(const Walk& w, size_t depth) {
  const Frame& frame = w.frames[depth];
  if (is_comment(w, frame.prev)) return comment_text(frame.prev, w.content);
  if (depth > 0 && is_comment(w, w.frames[depth - 1].prev)) {
    return comment_text(w.frames[depth - 1].prev, w.content);
  }
  return std::nullopt;
}

bool is_exported(const Walk& w, size_t depth) {
  if (w.is_script()) return w.frames[depth].exported;
  const TSNode node = w.frames[depth].node;
  if (w.language == Language::Python) {
    return languages::python::is_exported(node, w.content, *w.python_exports);
  }
  return adapter_is_exported(node, w.content, w.language);
}

// Only declarations directly under the root, or under an export statement or an ambient
// declaration ("declare", in declaration files) that leads up to the root, are file-level
// variables; locals inside bodies are not.
bool is_file_level(const Walk& w, size_t depth) {
  for (size_t above = 1; above < depth; ++above) {
    const TSNode node = w.frames[above].node;
    if (!w.kinds.has(node, syntax::kExportStatement) &&
        std::string_view(ts_node_type(node)) != "ambient_declaration") {
      return false;
    }
  }
  return depth >= 1;
}

// The first declarator named by a plain identifier gives the name. Only the declared name counts:
// a destructuring pattern is passed over even when its initializer is an identifier.
std::optional<std::string> variable_name(TSNode node, std::string_view content,
                                         const KindTable& kinds) {
  for (TSNode declarator : languages::util::children(node)) {
    if (std::string_view(ts_node_type(declarator)) != "variable_declarator") continue;
    TSNode name = ts_node_child_by_field_id(declarator, kinds.name_field);
    if (ts_node_is_null(name) || std::string_view(ts_node_type(name)) != "identifier") continue;
    return comment_text(name, content);
  }
  return std::nullopt;
}

// A Go declaration of several types at once (type ( A int; B string )) makes one symbol per type
// instead of one for the whole group.
bool is_grouped_type_declaration(const Walk& w, TSNode node) {
  if (w.language != Language::Go || !w.kinds.has(node, syntax::kClassKind)) return false;
  int specs = 0;
  for (TSNode child : languages::util::children(node)) {
    if (w.kinds.has(child, syntax::kTypeSpec)) ++specs;
  }
  return specs > 1;
}

// The type a Rust function written directly in an impl block belongs to (`impl Display for Foo`
// gives Foo), or none.
std::optional<std::string> rust_impl_owner(const Walk& w, size_t depth) {
  if (w.language != Language::Rust || depth < 2) return std::nullopt;
  const TSNode body = w.frames[depth - 1].node;
  const TSNode impl = w.frames[depth - 2].node;
  if (std::string_view(ts_node_type(body)) != "declaration_list" ||
      std::string_view(ts_node_type(impl)) != "impl_item") {
    return std::nullopt;
  }
  return languages::rust_lang::impl_owner_name(impl, w.content);
}

// A Rust function declared in an `extern` block: a function of the file, though it has no body.
bool rust_foreign_function(const Walk& w, size_t depth) {
  if (w.language != Language::Rust || depth < 2 || w.frames[depth].parent != kNoParent) {
    return false;
  }
  return std::string_view(ts_node_type(w.frames[depth].node)) == "function_signature_item" &&
         std::string_view(ts_node_type(w.frames[depth - 1].node)) == "declaration_list" &&
         std::string_view(ts_node_type(w.frames[depth - 2].node)) == "foreign_mod_item";
}

// An arrow function or function expression takes the name of the variable, property or member it
// is the value of: X.prototype.m = function () {} is a method of X; one with no such name (an
// argument) makes no symbol.
std::optional<Classified> bound_function(const Walk& w, size_t depth) {
  TSNode ancestors[3];
  size_t count = 0;
  for (size_t up = 1; up <= 3 && up <= depth; ++up) ancestors[count++] = w.frames[depth - up].node;
  const TSNode node = w.frames[depth].node;
  auto binding = languages::typescript::function_binding(node, ancestors, count, w.content);
  if (!binding) {
    // A function expression bound to nothing is named by its own name, if it has one.
    if (std::string_view(ts_node_type(node)) == "arrow_function") return std::nullopt;
    const TSNode own = ts_node_child_by_field_id(node, w.kinds.name_field);
    if (ts_node_is_null(own)) return std::nullopt;
    Classified c{NodeKind::Function, comment_text(own, w.content)};
    c.value = true;
    return c;
  }
  Classified c{binding->method ? NodeKind::Method : NodeKind::Function, std::move(binding->name)};
  c.value = true;
  c.owner = std::move(binding->owner);
  c.exported = binding->exported;
  c.site = binding->site;
  for (size_t up = 1; up <= count; ++up) {
    if (ts_node_eq(ancestors[up - 1], c.site)) c.site_depth = depth - up;
  }
  return c;
}

// Function and method signatures declare functions in declaration files and "declare" blocks;
// elsewhere they are the overloads of a function written below them.
bool in_declaration_context(const Walk& w, size_t depth) {
  if (w.path.ends_with(".d.ts") || w.path.ends_with(".d.mts") || w.path.ends_with(".d.cts")) {
    return true;
  }
  for (size_t above = 0; above < depth; ++above) {
    if (std::string_view(ts_node_type(w.frames[above].node)) == "ambient_declaration") return true;
  }
  return false;
}

// Whether the declaration's named variable holds a function value, which is a symbol of its own.
bool declares_function_value(TSNode node, const KindTable& kinds) {
  for (TSNode declarator : languages::util::children(node)) {
    if (std::string_view(ts_node_type(declarator)) != "variable_declarator") continue;
    TSNode name = ts_node_child_by_field_id(declarator, kinds.name_field);
    if (ts_node_is_null(name) || std::string_view(ts_node_type(name)) != "identifier") continue;
    TSNode value = ts_node_child_by_field_name(declarator, "value", 5);
    return !ts_node_is_null(value) && kinds.has(value, syntax::kFunctionValue);
  }
  return false;
}

std::optional<Classified> classify(const Walk& w, size_t depth) {
  const Frame& frame = w.frames[depth];
  const TSNode node = frame.node;
  const uint32_t f = w.kinds.of(node);
  const bool has_parent = frame.parent != kNoParent;
  auto name = [&] { return extract_name(node, w.content, w.language); };
  if (w.language == Language::Cpp && languages::cpp_lang::declares_only(node)) return std::nullopt;
  if (rust_foreign_function(w, depth)) return Classified{NodeKind::Function, name()};
  if (f & syntax::kFunctionValue) {
    if (has_parent) return std::nullopt;
    return bound_function(w, depth);
  }
  if (f & syntax::kDeclaredFunction) {
    // A function signature at file level, a method signature in a declared class; an abstract
    // method or an interface's method has no body anywhere.
    const std::string_view kind = ts_node_type(node);
    const bool abstract =
        kind == "abstract_method_signature" ||
        (kind == "method_signature" && has_parent && depth > 0 &&
         std::string_view(ts_node_type(w.frames[depth - 1].node)) == "interface_body");
    if (abstract || in_declaration_context(w, depth)) {
      const bool method = abstract || kind == "method_signature";
      if (method != has_parent) return std::nullopt;
      return Classified{method ? NodeKind::Method : NodeKind::Function, name()};
    }
  }
  if ((f & syntax::kFunctionKind) && !has_parent) {
    if (auto owner = rust_impl_owner(w, depth)) {
      return Classified{NodeKind::Method, name(), std::move(owner)};
    }
    if (w.language == Language::Cpp) {
      // Each test macro block is a symbol of its own, named by its suite and test.
      if (auto names = languages::cpp_lang::macro_block_names(node, w.content)) {
        return Classified{NodeKind::Function, std::move(names->second), std::nullopt,
                          std::move(names->first)};
      }
    }
    return Classified{NodeKind::Function, name()};
  }
  if ((f & syntax::kMethodKind) && has_parent) return Classified{NodeKind::Method, name()};
  if ((f & syntax::kConstructorKind) && has_parent) return Classified{NodeKind::Method, name()};
  if ((f & syntax::kMethodKind) && w.language == Language::Go) {
    return Classified{NodeKind::Method, name(),
                      languages::go_lang::receiver_type_name(node, w.content)};
  }
  if ((f & syntax::kTypeSpec) && depth > 0 &&
      is_grouped_type_declaration(w, w.frames[depth - 1].node)) {
    return Classified{NodeKind::Class, extract_class_name(node, w.content, w.language)};
  }
  if ((f & syntax::kClassKind) && !is_grouped_type_declaration(w, node)) {
    return Classified{NodeKind::Class, extract_class_name(node, w.content, w.language)};
  }
  if (f & syntax::kImportKind) {
    return Classified{NodeKind::Import, extract_import_display_name(node, w.content)};
  }
  if (f & syntax::kEnumKind) return Classified{NodeKind::Enum, name()};
  if (f & syntax::kInterfaceKind) return Classified{NodeKind::Interface, name()};
  if (f & syntax::kTypeAliasKind) return Classified{NodeKind::TypeAlias, name()};
  if ((f & syntax::kVariableKind) && !has_parent && is_file_level(w, depth) &&
      is_exported(w, depth)) {
    if (w.is_script() && declares_function_value(node, w.kinds)) return std::nullopt;
    return Classified{NodeKind::Variable, variable_name(node, w.content, w.kinds)};
  }
  return std::nullopt;
}

// The nearest comment above the statement that binds a function value: before the binding site
// itself or before the statements around it (const, export, an expression statement).
std::optional<std::string> bound_docstring(const Walk& w, size_t site_depth) {
  for (size_t depth = site_depth + 1; depth-- > 0;) {
    const Frame& frame = w.frames[depth];
    if (is_comment(w, frame.prev)) return comment_text(frame.prev, w.content);
    if (depth == site_depth) continue;
    const std::string_view kind = ts_node_type(frame.node);
    if (kind != "expression_statement" && kind != "lexical_declaration" &&
        kind != "variable_declaration" && kind != "export_statement") {
      break;
    }
  }
  return std::nullopt;
}

// What a bound function value's binding site holds before the function's body: "app.use =
// function use(fn)"; the site's first line for a body that is an expression.
std::string bound_signature(TSNode function, TSNode site, std::string_view content) {
  const TSNode body = ts_node_child_by_field_name(function, "body", 4);
  if (!ts_node_is_null(body) && std::string_view(ts_node_type(body)) == "statement_block") {
    auto header =
        languages::util::range_text(content, ts_node_start_byte(site), ts_node_start_byte(body));
    if (header) return std::string(text::trim(*header));
  }
  return languages::util::first_line_trimmed(site, content);
}

// A function bound by a chain of assignments (res.set = res.header = function header() {}) is one
// function under each name of the chain: the names before the one that binds it are symbols of
// that function too, each spanning its own assignment, so that a call of any name reaches it.
void chain_aliases(Walk& w, size_t site_depth, const std::string& scope) {
  const size_t of = w.out.size() - 1;
  const TSNode function = w.made.back();
  for (size_t depth = site_depth; depth > 0; --depth) {
    const TSNode site = w.frames[depth].node;
    const TSNode above = w.frames[depth - 1].node;
    const std::string_view kind = ts_node_type(above);
    if (std::string_view(ts_node_type(site)) != "assignment_expression" ||
        (kind != "assignment_expression" && kind != "variable_declarator")) {
      return;
    }
    auto binding = languages::typescript::function_binding(site, &above, 1, w.content);
    if (!binding || binding->name.empty()) return;
    CodeNode alias = w.out[of];
    alias.name = std::move(binding->name);
    const std::string prefix = binding->owner.empty() ? scope : scope + "::" + binding->owner;
    alias.kind = binding->method ? NodeKind::Method : NodeKind::Function;
    alias.parent_fqn = binding->method ? std::optional<std::string>(prefix) : std::nullopt;
    alias.fqn = FQN(prefix + "::" + alias.name);
    alias.signature = bound_signature(function, above, w.content);
    alias.docstring = bound_docstring(w, depth - 1);
    alias.is_exported = alias.is_exported || binding->exported;
    alias.span = syntax::span_of(above);
    alias.line_count = static_cast<uint32_t>(spanned_rows(alias.span));
    w.aliases.emplace_back(std::move(alias), of);
  }
}

// Appends the chain aliases after the symbols of the walk, each with its function's complexity.
void add_aliases(Walk& w) {
  for (auto& [alias, of] : w.aliases) {
    alias.complexity = w.out[of].complexity;
    alias.id = static_cast<int64_t>(w.out.size()) + 1;
    w.made.push_back(w.made[of]);
    w.bound.push_back(1);
    w.out.push_back(std::move(alias));
  }
  w.aliases.clear();
}

void make_node(Walk& w, size_t depth, Classified c) {
  const Frame& frame = w.frames[depth];
  const TSNode node = frame.node;
  const bool bound = !ts_node_is_null(c.site);
  const TSNode span = bound ? c.site : node;
  const std::string scope = std::string(w.stem) + w.namespaces[frame.ns];
  CodeNode n;
  n.id = static_cast<int64_t>(w.out.size()) + 1;
  if (c.receiver) {
    n.parent_fqn = std::string(w.stem) + "::" + *c.receiver;
  } else if (frame.parent != kNoParent) {
    n.parent_fqn = w.out[static_cast<size_t>(frame.parent)].fqn.text;
  } else if (c.kind == NodeKind::Method && bound) {
    n.parent_fqn = scope + "::" + c.owner;
  }
  std::string prefix =
      n.parent_fqn ? *n.parent_fqn : (c.owner.empty() ? scope : scope + "::" + c.owner);
  if (c.qualifier) prefix += "::" + *c.qualifier;
  n.fqn = FQN(prefix + "::" + *c.name);
  n.kind = c.kind;
  n.name = std::move(*c.name);
  n.file_path = std::string(w.path);
  n.language = w.language;
  n.signature = bound ? bound_signature(node, span, w.content)
                      : extract_signature(node, w.content, w.language);
  // An item of a test module is test code as much as one that says so itself.
  if (frame.test_only && !languages::rust_lang::is_test_only(node, w.content)) {
    n.signature = std::string(languages::rust_lang::kTestOnlyAttribute) + "\n" + n.signature;
  }
  if (bound) {
    n.docstring = bound_docstring(w, c.site_depth);
  } else if (w.is_script()) {
    n.docstring = script_docstring(w, depth);
  } else if (w.language == Language::Python && depth > 0) {
    const Frame& up = w.frames[depth - 1];
    n.docstring =
        languages::python::extract_docstring(node, w.content, frame.prev, up.node, up.prev);
  } else {
    n.docstring = adapter_docstring(node, w.content, w.language);
  }
  n.body_hash = body_hash(node, w.content, w.kinds,
                          c.kind == NodeKind::Function || c.kind == NodeKind::Method);
  n.return_type = extract_return_type(node, w.content, w.language);
  n.is_exported = is_exported(w, depth) || c.exported;
  n.params = extract_parameters(node, w.content, w.language);
  n.span = syntax::span_of(span);
  n.line_count = static_cast<uint32_t>(spanned_rows(n.span));
  w.out.push_back(std::move(n));
  w.made.push_back(node);
  w.bound.push_back(c.value ? 1 : 0);
  if (bound) chain_aliases(w, c.site_depth, scope);
}

// Classifies the node of the top frame (when it is to be visited) and decides how its children
// are met.
// A named C++ namespace qualifies the symbols declared in it: shop::plan_shipment is
// stem::shop::plan_shipment, as a class qualifies its methods.
// TypeScript namespaces and module blocks do the same.
void open_namespace(Walk& w, Frame& frame) {
  frame.child_ns = frame.ns;
  std::optional<std::string> name;
  if (w.language == Language::Cpp) {
    name = languages::cpp_lang::namespace_name(frame.node, w.content);
  } else if (w.kinds.has(frame.node, syntax::kScriptNamespace)) {
    name = languages::typescript::namespace_name(frame.node, w.content);
  }
  if (!name) return;
  w.namespaces.push_back(w.namespaces[frame.ns] + "::" + *name);
  frame.child_ns = w.namespaces.size() - 1;
}

void process(Walk& w) {
  const size_t depth = w.frames.size() - 1;
  open_namespace(w, w.frames[depth]);
  Frame& frame = w.frames[depth];
  if (frame.role == Role::ChildrenOnly) {
    frame.policy = Policy::AllVisit;
    frame.child_parent = frame.parent;
    return;
  }
  frame.policy = Policy::Plain;
  frame.child_parent = frame.parent;
  auto c = classify(w, depth);
  if (!c || !c->name) return;
  const NodeKind kind = c->kind;
  make_node(w, depth, std::move(*c));
  if (w.frames[depth].in_branch && !w.branch_fqns.insert(w.out.back().fqn.text).second) {
    w.out.pop_back();
    w.made.pop_back();
    w.bound.pop_back();
    return;
  }
  Frame& same = w.frames[depth];
  same.symbol = static_cast<int>(w.out.size()) - 1;
  if (kind == NodeKind::Class || kind == NodeKind::Interface || kind == NodeKind::Enum) {
    same.policy = Policy::Members;
    same.child_parent = static_cast<int>(w.out.size()) - 1;
  }
}

Frame child_frame(const Walk& w, const Frame& parent, TSNode child, TSNode prev) {
  const uint32_t f = w.kinds.of(child);
  Frame frame;
  frame.node = child;
  frame.prev = prev;
  frame.exported = parent.exported || (f & syntax::kExportStatement) != 0;
  frame.parent = parent.child_parent;
  frame.ns = parent.child_ns;
  frame.in_branch = parent.in_branch;
  frame.test_only = parent.test_only || (w.language == Language::Rust &&
                                         std::string_view(ts_node_type(child)) == "mod_item" &&
                                         languages::rust_lang::is_test_only(child, w.content));
  switch (parent.policy) {
    case Policy::None:
      frame.role = Role::Skip;
      break;
    case Policy::Plain:
      if (f & syntax::kPassThrough) {
        frame.role = Role::ChildrenOnly;
      } else {
        frame.role = parent.child_parent == kNoParent ? Role::Visit : Role::Skip;
      }
      break;
    case Policy::Members:
      frame.role = (f & syntax::kMemberBody) ? Role::ChildrenOnly : Role::Skip;
      break;
    case Policy::AllVisit:
      if (f & syntax::kMemberBranch) {
        frame.role = Role::ChildrenOnly;
        frame.in_branch = true;
      } else {
        frame.role = (f & syntax::kMemberWrapper) ? Role::ChildrenOnly : Role::Visit;
      }
      break;
  }
  return frame;
}

// A C++ definition written outside its class (void A::run() {}) becomes a method of that class:
// of the class the file declares under that name, else named with its qualifiers where it stands
// (void Circle::scale() in namespace geo of shape.cpp is shape::geo::Circle::scale), the name its
// declaration in the class gets.
void attach_out_of_class_methods(Walk& w) {
  if (w.language != Language::Cpp) return;
  for (size_t i = 0; i < w.out.size(); ++i) {
    CodeNode& n = w.out[i];
    if (n.kind != NodeKind::Function || !w.kinds.has(w.made[i], syntax::kFunctionKind)) continue;
    auto owner = languages::cpp_lang::qualified_parent(w.made[i], w.content);
    if (!owner) continue;
    std::optional<std::string> parent;
    for (const CodeNode& c : w.out) {
      if (c.kind == NodeKind::Class && c.name == *owner) {
        parent = c.fqn.text;
        break;
      }
    }
    if (!parent) {
      auto qualifiers = languages::cpp_lang::qualified_owner(w.made[i], w.content);
      if (!qualifiers) continue;
      const std::string& fqn = n.fqn.text;
      parent = fqn.substr(0, fqn.size() - n.name.size() - 2) + "::" + *qualifiers;
    }
    n.kind = NodeKind::Method;
    n.parent_fqn = *parent;
    n.fqn = FQN(*parent + "::" + n.name);
  }
}

// Keeps the output symbols that `keep` marks, in order, and numbers them again from 1.
void keep_only(Walk& w, const std::vector<char>& keep) {
  size_t kept = 0;
  for (size_t i = 0; i < w.out.size(); ++i) {
    if (!keep[i]) continue;
    if (kept != i) {
      w.out[kept] = std::move(w.out[i]);
      w.made[kept] = w.made[i];
      w.bound[kept] = w.bound[i];
    }
    w.out[kept].id = static_cast<int64_t>(kept) + 1;
    ++kept;
  }
  w.out.resize(kept);
  w.made.resize(kept);
  w.bound.resize(kept);
}

// A declaration always wins over a function value bound to the same name: the getter of a bundle's
// export table ({ createProgram: () => createProgram }) leaves the function it returns in place.
void drop_shadowed_values(Walk& w) {
  if (std::find(w.bound.begin(), w.bound.end(), 1) == w.bound.end()) return;
  std::unordered_set<std::string_view> declared;
  for (size_t i = 0; i < w.out.size(); ++i) {
    if (!w.bound[i]) declared.insert(w.out[i].fqn.text);
  }
  std::vector<char> keep(w.out.size(), 1);
  for (size_t i = 0; i < w.out.size(); ++i) {
    if (w.bound[i] && declared.count(w.out[i].fqn.text) != 0) keep[i] = 0;
  }
  keep_only(w, keep);
}

// Python defines one name in several places (the branches of an if/else or try/except, a property
// and its setter): as when the module runs, the last definition is the symbol of that name.
void drop_redefinitions(Walk& w) {
  if (w.language != Language::Python) return;
  std::unordered_set<std::string_view> seen;
  std::vector<char> keep(w.out.size(), 1);
  bool repeated = false;
  for (size_t i = w.out.size(); i-- > 0;) {
    if (seen.insert(w.out[i].fqn.text).second) continue;
    keep[i] = 0;
    repeated = true;
  }
  if (repeated) keep_only(w, keep);
}

// Complexity: every node is entered and left once, so a symbol's control-flow count is the
// number of control-flow nodes met between entering and leaving it.
void enter(Walk& w) {
  Frame& frame = w.frames.back();
  frame.flow_before = w.flow;
  if (counts_as_control_flow(frame.node, w.content, w.kinds)) ++w.flow;
}

void leave(Walk& w) {
  const Frame& frame = w.frames.back();
  if (frame.symbol == kNoParent) return;
  w.out[static_cast<size_t>(frame.symbol)].complexity = 1 + w.flow - frame.flow_before;
}

}  // namespace

std::vector<CodeNode> extract_nodes(const TSTree* tree, std::string_view content,
                                    std::string_view path, std::string_view stem,
                                    Language language) {
  const TSNode root = ts_tree_root_node(tree);
  Walk w{content, path, stem, language, syntax::kind_table(language, ts_tree_language(tree))};
  if (language == Language::Python)
    w.python_exports = languages::python::export_list(root, content);
  Frame top;
  top.node = root;
  top.role = Role::Visit;
  top.exported = w.kinds.has(root, syntax::kExportStatement);
  w.frames.push_back(top);
  enter(w);
  syntax::Cursor cursor(root);
  // Every node is walked (symbols' complexity counts whole subtrees); only the roles decide
  // which nodes are classified.
  while (true) {
    if (w.frames.back().role != Role::Skip && w.frames.size() <= syntax::kMaxSymbolDepth) {
      process(w);
    }
    if (cursor.first_child()) {
      w.frames.push_back(child_frame(w, w.frames.back(), cursor.node(), TSNode{}));
      enter(w);
      continue;
    }
    // Next sibling, climbing as far as needed; the walk ends back at the root.
    bool moved = false;
    while (w.frames.size() > 1) {
      const TSNode current = cursor.node();
      leave(w);
      if (cursor.next_sibling()) {
        const Frame& parent = w.frames[w.frames.size() - 2];
        w.frames.back() = child_frame(w, parent, cursor.node(), current);
        enter(w);
        moved = true;
        break;
      }
      cursor.parent();
      w.frames.pop_back();
    }
    if (!moved) {
      leave(w);
      break;
    }
  }
  add_aliases(w);
  attach_out_of_class_methods(w);
  drop_shadowed_values(w);
  drop_redefinitions(w);
  return std::move(w.out);
}

}  // namespace tw::node_extractor
