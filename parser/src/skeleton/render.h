// Internals of the skeleton generator, shared by its files: the per-call context, declarations
// flattened out of their wrappers, and the renderers of the four detail levels.
#pragma once

#include "tw/core/types.h"

#include "skeleton/kinds.h"
#include "skeleton/syntax.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::skeleton {

/// Members nested deeper than this are left out (with one WARN per call): the indentation of a
/// pathological chain of nested classes would otherwise grow the output quadratically.
inline constexpr uint32_t kMaxNestingDepth = 64;

/// Everything one call of `generate_skeleton` reads; owned by that call.
struct Context {
  SourceText source;
  Language language = Language::TypeScript;
  SkeletonDetail detail = SkeletonDetail::Standard;
  const KindLists* kinds = nullptr;
  bool depth_warned = false;
};

/// A declaration to render, taken out of any pass-through wrappers around it (namespaces, C++
/// templates, Python decorators, preprocessor conditionals).
struct Item {
  TSNode node{};
  /// The sibling right before the outermost wrapper (or the node itself): the doc candidate.
  TSNode doc_prev{};
  /// Byte ranges of the lines the wrappers put before the declaration (decorators, the template
  /// header), each rendered on its own line at the declaration's indent.
  std::vector<std::pair<uint32_t, uint32_t>> prefix;
  /// A comment: the run of comments on adjacent lines it opens, itself first, rendered as one
  /// entry.
  std::vector<TSNode> comments;
  /// The comment that stands at the end of the item's last line (a null node when there is none).
  TSNode trailing{};
  /// The run of comments right before the item, its doc, in source order.
  std::vector<TSNode> doc;
  /// The item stands in the body of a top-level function call that was looked into; calls in it
  /// are not.
  bool in_call = false;
};

/// The item of a node with its previous sibling; nothing gathered yet.
inline Item make_item(TSNode node, TSNode doc_prev) {
  Item item;
  item.node = node;
  item.doc_prev = doc_prev;
  return item;
}

/// The children as items, wrappers replaced by the declarations they hold, in source order, with
/// their comments gathered (`gather_comments`). In TypeScript and JavaScript a statement that calls
/// a function written in place is such a wrapper, one level deep (`(function () { ... })()`,
/// `(function () { ... }.call(this))`, `((ts) => { ... })(ts)`): its declarations stand in its
/// place. Among the `members` of a Python class, so is a compound statement: the definitions and
/// comments of its blocks stand in its place. Iterative: nesting depth costs heap, not stack.
std::vector<Item> flatten(const std::vector<Child>& nodes, const Context& ctx,
                          bool members = false);

/// Gathers the comments of a list of sibling items: a comment on the last line of the item before
/// it becomes that item's `trailing` and leaves the list, comments on adjacent lines merge into one
/// item (`comments`), and the run right before an item becomes its `doc`.
std::vector<Item> gather_comments(std::vector<Item> items);

/// The children of a type that hold its members, in source order: its bodies (reached through a Go
/// type spec), each followed by the member list nested in it (a Java enum's declarations).
std::vector<TSNode> member_containers(TSNode node);

/// A preprocessor conditional or one of its "#elif" and "#else" branches, whose declarations
/// stand in its place.
bool is_preproc_conditional(std::string_view kind);

/// A compound statement of a Python class body or one of its clauses (if/elif/else,
/// try/except/finally, with, for, while, match/case): the definitions in its blocks are members of
/// the class.
bool is_class_body_branch(std::string_view kind);

/// An expression without the parentheses and the unary operator ("!", "void") around it.
TSNode strip_wrapping(TSNode node);

/// The block body of a function written in place (a function expression or an arrow function); a
/// null node for anything else.
TSNode function_body(TSNode node);

/// The declaration a decorator or template wrapper chain ends in (the node itself otherwise).
TSNode unwrap_single(TSNode node);

/// Whether item `i` is the comment run that the item after it shows as its doc line, so that it
/// is left out as an entry of its own (it would come out twice); at the minimal level, which shows
/// no docs, any comment run right above an item.
bool is_doc_of_next(const std::vector<Item>& items, size_t i, const Context& ctx);

/// Whether the members of a type that follow are in a public section: C and C++ structs and unions
/// and Java interfaces start public, classes and everything else private, and each C and C++
/// access specifier switches.
struct MemberAccess {
  bool public_section = false;
};
MemberAccess initial_access(TSNode type);

/// Whether a member of a type is public by its language's own rule, so that the minimal level
/// shows it: a name without a leading underscore (Python) or with a capital first letter (Go); a
/// `public` modifier after any annotations or attributes (Java, C#), or no `private` one in a Java
/// interface; no `private` or `protected` modifier and no #name (TypeScript, JavaScript); `pub`
/// (Rust); a public section (C, C++). Updates `access` at an access specifier.
bool is_public_member(const Item& member, MemberAccess& access, const Context& ctx);

/// The variable a Python assignment statement (`NAME = ...`) declares; a null node for any other
/// statement.
TSNode python_assigned_name(TSNode statement);

/// The indent of a depth: two blanks per level.
std::string indent_of(uint32_t depth);

/// The rendering of an item at the minimal, standard or detailed level; none leaves it out.
std::optional<std::string> skeletonize_node(const Item& item, uint32_t depth, Context& ctx);

/// The rendering of a function-like item.
std::string render_function(const Item& item, uint32_t depth, const Context& ctx);

/// Import-run folding: whether an item takes part in a run, and the short name of an import.
bool is_foldable_import(TSNode node, const Context& ctx);
std::optional<std::string> import_short_name(TSNode node, const Context& ctx);
/// "// {n} imports (a, b, c, ...)" for a run of more than five imports.
std::string fold_imports(const std::vector<Item>& run, const Context& ctx);

/// The semantic level's summary line of one top-level item; none leaves it out.
std::optional<std::string> skeletonize_semantic(const Item& item, const Context& ctx);
uint32_t count_methods(TSNode node, const KindLists& kinds);
uint32_t count_enum_variants(TSNode node);
std::optional<std::string> extract_const_type(TSNode node, const Context& ctx);

/// Texts of the semantic level.
std::string verb_phrase(std::string_view name);
std::optional<std::string> doc_summary(std::string_view doc);

}  // namespace tw::skeleton
