#include "edge_extractor/chained_calls.h"

#include "edge_extractor/calls.h"
#include "edge_extractor/typed_receivers.h"

namespace tw::edge_extractor {
namespace {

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

}  // namespace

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

}  // namespace tw::edge_extractor
