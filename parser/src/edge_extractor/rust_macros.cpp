#include "edge_extractor/rust_macros.h"

#include "edge_extractor/calls.h"
#include "edge_extractor/own_types.h"
#include "languages/adapter_util.h"

#include <string_view>

namespace tw::edge_extractor {
namespace {

// The macros whose arguments are conditions, text, patterns or assembly rather than code: a call
// written in them (`cfg!(any(unix))`, `stringify!(f(x))`, `matches!(v, Some(x))`) calls nothing.
constexpr std::string_view kMacrosWithoutCode[] = {
    "cfg", "cfg_if",     "concat",  "stringify", "include",    "include_str",  "include_bytes",
    "env", "option_env", "matches", "asm",       "global_asm", "compile_error"};

// Whether the node lies in a macro's definition (`macro_rules!`), whose tokens call nothing
// where they stand.
bool in_macro_definition(const Walk& w, size_t depth) {
  for (size_t above = depth; above-- > 0;) {
    if (std::string_view(ts_node_type(w.frames[above].node)) == "macro_definition") return true;
  }
  return false;
}

// Whether the token tree holds a macro call's arguments: not an attribute's (`#[cfg(not(x))]`),
// and not those of a macro of `kMacrosWithoutCode`.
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
  for (const std::string_view not_code : kMacrosWithoutCode) {
    if (*text == not_code) return false;
  }
  return true;
}

}  // namespace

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
      const size_t kept = e ? callee.size() + e->edge.source.text.size() : 0;
      if (e && kept <= w.callee_text_left) {
        w.callee_text_left -= kept;
        const TSPoint at = ts_node_start_point(first);  // the call spans its name and arguments
        e->edge.span->start_byte = start;
        e->edge.span->start_row = at.row;
        e->edge.span->start_col = at.column;
        if (bind_to_own_type(w, w.frames[depth].scope, *e)) {
          bind_in_file(w, w.frames[depth].scope, *e);
          if (e->pending == Pending::ImportedMember) {
            w.receiver_calls.emplace_back(w.out.size(), w.frames[depth].scope);
          }
          w.out.push_back(std::move(*e));
        }
      }
      first = TSNode{};
    } else if (kind != "::" && kind != ".") {
      first = TSNode{};
    }
    last = child;
    previous = kind;
  }
}

}  // namespace tw::edge_extractor
