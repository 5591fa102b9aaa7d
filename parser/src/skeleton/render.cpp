#include "skeleton/render.h"

#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/parser/skeleton.h"

#include "languages/table.h"
#include "log_targets.h"

#include <algorithm>
#include <fmt/format.h>
#include <string>

namespace tw::skeleton {

namespace {

constexpr std::string_view kLogTarget = log_targets::parser::kSkeleton;

// A body of at most this many lines is short: the detailed level shows such a function whole, and
// the standard and detailed levels a variable holding one.
constexpr size_t kShortBodyLines = 10;

// The wrapper lines (decorators, template header) that precede a declaration.
std::string prefix_lines(const Item& item, std::string_view indent, const Context& ctx) {
  std::string out;
  for (const auto& [start, end] : item.prefix) {
    if (const auto text = ctx.source.slice(start, end)) out += fmt::format("{}{}\n", indent, *text);
  }
  return out;
}

// The source from the node's start to the first child of an accepted kind, trimmed; falls back
// to the node's first line. Candidates whose slice is unreadable are skipped.
template <class Accept>
std::string head_until(TSNode node, const std::vector<Child>& kids, const Context& ctx,
                       Accept accept) {
  const uint32_t start = ts_node_start_byte(node);
  for (const Child& child : kids) {
    if (!accept(kind_of(child.node))) continue;
    const uint32_t child_start = ts_node_start_byte(child.node);
    if (child_start < start || child_start > ctx.source.whole().size()) continue;
    if (const auto slice = ctx.source.slice(start, child_start)) {
      return std::string(text::trim(*slice));
    }
  }
  const auto text = ctx.source.text(node);
  return text ? std::string(text::trim(text::first_line(*text))) : std::string();
}

// The header of a type: the source from its start to the opening brace of its first member
// container (to the container itself where it has no brace), trimmed. Containers whose slice is
// unreadable are skipped; with none left the header is the node's first line, trimmed.
std::string type_header(TSNode node, const std::vector<TSNode>& containers, const Context& ctx) {
  const uint32_t start = ts_node_start_byte(node);
  for (const TSNode container : containers) {
    uint32_t end = ts_node_start_byte(container);
    for (const Child& child : children(container)) {
      if (kind_of(child.node) != "{") continue;
      end = ts_node_start_byte(child.node);
      break;
    }
    // The header ends before comments that stand right before the body (after a Python colon).
    for (TSNode before = ts_node_prev_sibling(container);
         !ts_node_is_null(before) && kind_of(before) == "comment";
         before = ts_node_prev_sibling(before)) {
      end = std::min(end, ts_node_start_byte(before));
    }
    if (end < start) continue;
    if (const auto slice = ctx.source.slice(start, end)) return std::string(text::trim(*slice));
  }
  const auto text = ctx.source.text(node);
  return text ? std::string(text::trim(text::first_line(*text))) : std::string();
}

std::string_view without_line_break(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The text of a node as written, without the line break that ends some nodes (a C include).
std::optional<std::string> verbatim(TSNode node, std::string_view indent, const Context& ctx) {
  const auto text = ctx.source.text(node);
  if (!text) return std::nullopt;
  return fmt::format("{}{}", indent, without_line_break(*text));
}

// The text of a node on one line: each run of white space becomes one blank.
std::optional<std::string> one_line(TSNode node, std::string_view indent, const Context& ctx) {
  const auto text = ctx.source.text(node);
  if (!text) return std::nullopt;
  std::string out(indent);
  size_t pos = 0;
  for (std::string_view rest = text::trim(*text); pos < rest.size();) {
    const size_t start = pos;
    if (text::is_white_space(text::next_scalar(rest, pos))) {
      while (pos < rest.size()) {
        size_t after = pos;
        if (!text::is_white_space(text::next_scalar(rest, after))) break;
        pos = after;
      }
      out += ' ';
      continue;
    }
    out += rest.substr(start, pos - start);
  }
  return out;
}

// A run of comments, each on its own line at the indent (a block comment keeps the indentation of
// its inner lines as written); unreadable comments are left out, and none left gives none.
std::optional<std::string> comment_lines(const std::vector<TSNode>& comments,
                                         std::string_view indent, const Context& ctx) {
  std::vector<std::string> lines;
  for (const TSNode comment : comments) {
    if (auto line = verbatim(comment, indent, ctx)) lines.push_back(std::move(*line));
  }
  if (lines.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(lines, "\n"));
}

// Whether a comment is shown with the code around it, as a doc or at the end of a line: only
// comments of the kind "comment" are. The comments of grammars that name them "line_comment" and
// "block_comment" serve the semantic summary alone.
bool is_shown_comment(TSNode comment) { return kind_of(comment) == "comment"; }

// The doc line (indent, doc, line feed) of a function or class; empty at the minimal level.
std::string doc_line(const Item& item, std::string_view indent, const Context& ctx) {
  if (ctx.detail == SkeletonDetail::Minimal) return {};
  if (item.doc.empty() || !is_shown_comment(item.doc.front())) return {};
  const auto doc = comment_lines(item.doc, indent, ctx);
  if (!doc) return {};
  return (ctx.detail == SkeletonDetail::Standard ? truncate_docstring(*doc) : *doc) + "\n";
}

// The comment at the end of the item's last line with the blanks before it, as written, to append
// to the item's rendering; empty when there is none. The separator between the item and the
// comment (a ";" or "," outside the item's node) is left out, as the item's rendering leaves it.
std::string trailing_comment(const Item& item, const Context& ctx) {
  if (ts_node_is_null(item.trailing) || !is_shown_comment(item.trailing)) return {};
  const std::string_view whole = ctx.source.whole();
  const uint32_t end = ts_node_start_byte(item.trailing);
  uint32_t start = end;
  while (start > ts_node_end_byte(item.node) &&
         (whole[start - 1] == ' ' || whole[start - 1] == '\t')) {
    --start;
  }
  const auto blanks = ctx.source.slice(start, end);
  const auto comment = ctx.source.text(item.trailing);
  if (!blanks || !comment) return {};
  return fmt::format("{}{}", *blanks, without_line_break(*comment));
}

std::optional<std::string> verbatim_trimmed(TSNode node, std::string_view indent,
                                            const Context& ctx) {
  const auto text = ctx.source.text(node);
  if (!text) return std::nullopt;
  return fmt::format("{}{}", indent, text::trim(*text));
}

// The block body of the function a declaration of one variable holds as its value, through
// parentheses; a null node for any other declaration.
TSNode held_function_body(TSNode declaration) {
  TSNode declarator{};
  for (const Child& child : children(declaration)) {
    if (kind_of(child.node) != "variable_declarator") continue;
    if (!ts_node_is_null(declarator)) return TSNode{};
    declarator = child.node;
  }
  if (ts_node_is_null(declarator)) return TSNode{};
  return function_body(strip_wrapping(field(declarator, "value")));
}

// A variable declaration: its first line at the minimal level, its whole text at the others. A
// variable that holds a function whose body is longer than a short one (a module's factory, a
// function written as a value) is shown as a function is: the text up to the body and the marker.
std::optional<std::string> render_variable(TSNode node, std::string_view indent,
                                           const Context& ctx) {
  const auto text = ctx.source.text(node);
  if (!text) return std::nullopt;
  if (ctx.detail == SkeletonDetail::Minimal) {
    return fmt::format("{}{}", indent, text::first_line(*text));
  }
  const TSNode body = held_function_body(node);
  if (!ts_node_is_null(body)) {
    const auto body_text = ctx.source.text(body);
    const auto head = ctx.source.slice(ts_node_start_byte(node), ts_node_start_byte(body));
    const size_t lines = body_text ? text::count_lines(*body_text) : 0;
    if (head && lines > kShortBodyLines) {
      return fmt::format("{}{} {{ ... ({} lines) }}", indent, text::trim(*head), lines);
    }
  }
  return fmt::format("{}{}", indent, *text);
}

// A frame of the iterative renderer: a class collecting its members, or an export statement
// looking for the first child that renders.
struct Frame {
  bool is_class = false;
  uint32_t depth = 0;
  std::string indent;
  /// Class: doc line, prefix lines, indent and header. Export: the verbatim fallback.
  std::string head;
  /// Export: the statement is a default export.
  bool is_default = false;
  std::vector<Item> pending;
  size_t next = 0;
  std::vector<std::string> members;
  std::optional<std::string> exported;
  /// The comment at the end of the item's last line, appended to its rendering.
  std::string trailing;
};

struct Started {
  std::optional<std::string> text;
  std::optional<Frame> frame;
};

bool is_class_like(std::string_view kind, const Context& ctx) {
  return contains(ctx.kinds->class_kinds, kind) || kind == "type_alias_declaration" ||
         kind == "interface_declaration" || kind == "enum_declaration" ||
         kind == "enum_specifier" || kind == "mod_item" || kind == "impl_item";
}

// Whether a member holds a body of its own (directly or one level down, as a field holding an
// arrow function does), or is one.
bool has_body(TSNode node, const KindLists& kinds) {
  if (contains(kinds.body_kinds, kind_of(node))) return true;
  for (const Child& child : children(node)) {
    if (contains(kinds.body_kinds, kind_of(child.node))) return true;
    for (const Child& grandchild : children(child.node)) {
      if (contains(kinds.body_kinds, kind_of(grandchild.node))) return true;
    }
  }
  return false;
}

// A member that no rule renders but that belongs in its type's outline: a field, a property, a
// signature, an enum member or variant, an associated type. Comments under other names than
// "comment", C++ access labels and syntax errors are left out, and so is anything with a body.
bool is_plain_member(TSNode node, const Context& ctx) {
  if (!ts_node_is_named(node) || ts_node_is_error(node) || ts_node_is_missing(node)) return false;
  const std::string_view kind = kind_of(node);
  if (kind == "line_comment" || kind == "block_comment" || kind == "access_specifier") {
    return false;
  }
  return !has_body(node, *ctx.kinds);
}

// A member the minimal level shows: a public one, or a decorator of the public member it stands
// above (TypeScript writes decorators as members of their own).
bool shown_at_minimal(const std::vector<Item>& members, size_t i, MemberAccess& access,
                      const Context& ctx) {
  if (kind_of(members[i].node) != "decorator") return is_public_member(members[i], access, ctx);
  size_t next = i + 1;
  while (next < members.size() && kind_of(members[next].node) == "decorator") ++next;
  MemberAccess ahead = access;
  return next < members.size() && is_public_member(members[next], ahead, ctx);
}

Started start_class(const Item& item, uint32_t depth, Context& ctx) {
  Frame frame;
  frame.is_class = true;
  frame.depth = depth;
  frame.indent = indent_of(depth);
  const std::vector<TSNode> containers = member_containers(item.node);
  const std::string lead =
      doc_line(item, frame.indent, ctx) + prefix_lines(item, frame.indent, ctx);
  if (containers.empty()) {
    // A type without a body (a unit or tuple struct, a Go named type, a positional record).
    const auto text = verbatim_trimmed(item.node, frame.indent, ctx);
    if (!text) return {};
    return {lead + *text, std::nullopt};
  }
  frame.head = lead + frame.indent + type_header(item.node, containers, ctx);
  bool has_members = false;
  MemberAccess access = initial_access(item.node);
  for (const TSNode container : containers) {
    std::vector<Item> members = flatten(children(container), ctx, /*members=*/true);
    for (size_t i = 0; i < members.size(); ++i) {
      if (kind_of(members[i].node) == "enum_body_declarations") continue;
      has_members = true;
      if (ctx.detail == SkeletonDetail::Minimal && !shown_at_minimal(members, i, access, ctx)) {
        continue;
      }
      if (is_doc_of_next(members, i, ctx)) continue;
      frame.pending.push_back(std::move(members[i]));
    }
  }
  if (has_members && depth >= kMaxNestingDepth) {
    if (!ctx.depth_warned) {
      log::warn(kLogTarget, "Skeleton nesting deeper than {} levels: deeper members left out",
                kMaxNestingDepth);
      ctx.depth_warned = true;
    }
    return {frame.head + " { ... }", std::nullopt};
  }
  return {std::nullopt, std::move(frame)};
}

Started start_export(const Item& item, uint32_t depth, const Context& ctx) {
  const auto text = ctx.source.text(item.node);
  if (!text) return {};
  Frame frame;
  frame.depth = depth;
  frame.indent = indent_of(depth);
  frame.head = frame.indent + std::string(*text);
  for (const Child& child : children(item.node)) {
    const std::string_view kind = kind_of(child.node);
    if (kind == "default") frame.is_default = true;
    if (kind == "export" || kind == "default") continue;
    frame.pending.push_back(make_item(child.node, child.prev));
  }
  return {std::nullopt, std::move(frame)};
}

// The function value that a TypeScript or JavaScript expression statement assigns to a member or
// a name (app.use = function use(fn) { ... }), or a null node.
TSNode assigned_function(TSNode statement, const Context& ctx) {
  if (!languages::is_script(ctx.language)) return {};
  if (kind_of(statement) != "expression_statement" || ts_node_named_child_count(statement) != 1) {
    return {};
  }
  const TSNode assignment = ts_node_named_child(statement, 0);
  if (kind_of(assignment) != "assignment_expression") return {};
  const TSNode right = ts_node_child_by_field_name(assignment, "right", 5);
  if (ts_node_is_null(right)) return {};
  const std::string_view kind = kind_of(right);
  if (kind != "function_expression" && kind != "arrow_function" && kind != "generator_function") {
    return {};
  }
  return right;
}

// An assigned function renders as a function: the assignment up to the function's body, the body
// folded.
std::string render_assigned_function(const Item& item, TSNode function, uint32_t depth,
                                     const Context& ctx) {
  const std::string indent = indent_of(depth);
  const TSNode body = ts_node_child_by_field_name(function, "body", 4);
  const bool block = !ts_node_is_null(body) && kind_of(body) == "statement_block";
  uint32_t body_lines = 0;
  if (block) {
    const auto text = ctx.source.text(body);
    body_lines = text ? static_cast<uint32_t>(text::count_lines(*text)) : 0;
  }
  std::string out = doc_line(item, indent, ctx) + indent;
  const auto whole = ctx.source.text(item.node);
  if (ctx.detail == SkeletonDetail::Detailed && body_lines <= kShortBodyLines) {
    out += without_line_break(whole.value_or(std::string_view()));
    return out;
  }
  const auto head = block
                        ? ctx.source.slice(ts_node_start_byte(item.node), ts_node_start_byte(body))
                        : std::nullopt;
  if (!head) {
    out += text::trim(text::first_line(whole.value_or(std::string_view())));
    return out;
  }
  out += text::trim(*head);
  if (body_lines != 0) out += fmt::format(" {{ ... ({} lines) }}", body_lines);
  return out;
}

// The first step of rendering an item: its text when it needs no children, else a frame.
// `member` tells that the item sits in a type's body.
Started start_item(const Item& item, uint32_t depth, Context& ctx, bool member) {
  const std::string_view kind = kind_of(item.node);
  if (kind == "export_statement") return start_export(item, depth, ctx);
  const std::string indent = indent_of(depth);
  if (contains(ctx.kinds->import_kinds, kind)) return {verbatim(item.node, indent, ctx), {}};
  if (kind == "package_clause" || kind == "package_declaration") {
    return {one_line(item.node, indent, ctx), {}};
  }
  if (is_function_like(*ctx.kinds, kind)) return {render_function(item, depth, ctx), {}};
  if (is_class_like(kind, ctx)) return start_class(item, depth, ctx);
  if (kind == "comment" && !item.comments.empty()) {
    return {comment_lines(item.comments, indent, ctx), {}};
  }
  if (kind == "comment" || kind == "const_item") return {verbatim(item.node, indent, ctx), {}};
  if (const TSNode function = assigned_function(item.node, ctx); !ts_node_is_null(function)) {
    return {render_assigned_function(item, function, depth, ctx), {}};
  }
  if (kind == "lexical_declaration" || kind == "variable_declaration") {
    return {render_variable(item.node, indent, ctx), {}};
  }
  if (member && is_plain_member(item.node, ctx)) {
    return {verbatim_trimmed(item.node, indent, ctx), {}};
  }
  return {};
}

// `start_item` with the comment that ends the item's last line kept on that line.
Started start(const Item& item, uint32_t depth, Context& ctx, bool member) {
  Started started = start_item(item, depth, ctx, member);
  if (started.frame) {
    started.frame->trailing = trailing_comment(item, ctx);
  } else if (started.text) {
    *started.text += trailing_comment(item, ctx);
  }
  return started;
}

bool frame_done(const Frame& frame) {
  return frame.next >= frame.pending.size() || (!frame.is_class && frame.exported.has_value());
}

void deliver(Frame& frame, std::optional<std::string> result) {
  if (!result) return;
  if (frame.is_class) {
    frame.members.push_back(std::move(*result));
  } else if (!frame.exported) {
    frame.exported = std::move(result);
  }
}

std::string finish_frame(Frame& frame) {
  if (!frame.is_class) {
    if (frame.exported) {
      return fmt::format("{}export {}{}", frame.indent, frame.is_default ? "default " : "",
                         *frame.exported);
    }
    return std::move(frame.head);
  }
  if (frame.members.empty()) return frame.head + " { }";
  return fmt::format("{} {{\n{}\n{}}}", frame.head, fmt::join(frame.members, "\n"), frame.indent);
}

std::string finish(Frame& frame) { return finish_frame(frame) + frame.trailing; }

}  // namespace

bool is_doc_of_next(const std::vector<Item>& items, size_t i, const Context& ctx) {
  if (i + 1 >= items.size() || kind_of(items[i].node) != "comment") return false;
  const Item& next = items[i + 1];
  if (next.doc.empty() || items[i].comments.empty() ||
      !ts_node_eq(next.doc.back(), items[i].comments.back())) {
    return false;
  }
  // The minimal level shows no docs: the comments right above any declaration go.
  if (ctx.detail == SkeletonDetail::Minimal) return true;
  const std::string_view kind = kind_of(next.node);
  return is_function_like(*ctx.kinds, kind) || is_class_like(kind, ctx) ||
         !ts_node_is_null(assigned_function(next.node, ctx));
}

std::string truncate_docstring(std::string_view doc) {
  const size_t stop = doc.find(". ");
  if (stop != std::string_view::npos) return std::string(doc.substr(0, stop + 1));
  const size_t blank = doc.find("\n\n");
  if (blank != std::string_view::npos) return std::string(doc.substr(0, blank));
  return std::string(doc);
}

std::string render_function(const Item& item, uint32_t depth, const Context& ctx) {
  const std::string indent = indent_of(depth);
  const std::vector<Child> kids = children(item.node);
  const auto& body_kinds = ctx.kinds->body_kinds;
  uint32_t body_lines = 0;
  for (const Child& child : kids) {
    if (!contains(body_kinds, kind_of(child.node))) continue;
    const auto body = ctx.source.text(child.node);
    body_lines = body ? static_cast<uint32_t>(text::count_lines(*body)) : 0;
    break;
  }
  std::string out = doc_line(item, indent, ctx) + prefix_lines(item, indent, ctx) + indent;
  if (ctx.detail == SkeletonDetail::Detailed && body_lines <= kShortBodyLines) {
    out += ctx.source.text(item.node).value_or(std::string_view());
    return out;
  }
  out += head_until(item.node, kids, ctx, [&](std::string_view kind) {
    return contains(body_kinds, kind) || kind == "class_body";
  });
  if (body_lines != 0) out += fmt::format(" {{ ... ({} lines) }}", body_lines);
  return out;
}

std::optional<std::string> skeletonize_node(const Item& item, uint32_t depth, Context& ctx) {
  Started first = start(item, depth, ctx, false);
  if (!first.frame) return std::move(first.text);
  std::vector<Frame> stack;
  stack.push_back(std::move(*first.frame));
  for (;;) {
    Frame& top = stack.back();
    if (frame_done(top)) {
      std::string result = finish(top);
      stack.pop_back();
      if (stack.empty()) return result;
      deliver(stack.back(), std::move(result));
      continue;
    }
    const Item child = top.pending[top.next++];
    Started next = start(child, top.is_class ? top.depth + 1 : top.depth, ctx, top.is_class);
    if (next.frame) {
      stack.push_back(std::move(*next.frame));
    } else {
      deliver(top, std::move(next.text));
    }
  }
}

}  // namespace tw::skeleton
