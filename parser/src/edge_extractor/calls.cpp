#include "edge_extractor/calls.h"

#include "tw/core/text.h"

#include "languages/adapter_util.h"
#include "languages/table.h"
#include "syntax/span.h"

#include <array>
#include <unordered_set>
#include <utility>

namespace tw::edge_extractor {
namespace {

// The last two parts of a text split at its dots (it has at least two dots): found from the end,
// so that a long call chain costs no more than its tail.
std::pair<std::string_view, std::string_view> last_two_parts(std::string_view text) {
  const size_t last = text.rfind('.');
  const size_t before = text.rfind('.', last - 1);
  return {text.substr(before + 1, last - before - 1), text.substr(last + 1)};
}

}  // namespace

bool is_builtin_call(Language language, std::string_view callee) {
  static const auto kBuiltins = [] {
    std::array<std::unordered_set<std::string_view>, kAllLanguages.size()> sets;
    for (const Language each : kAllLanguages) {
      const auto& names = languages::row_of(each).builtins;
      sets[static_cast<size_t>(each)].insert(names.begin(), names.end());
    }
    return sets;
  }();
  // No builtin is longer than this: a long callee is not hashed at all.
  constexpr size_t kLongestBuiltin = 32;
  return callee.size() <= kLongestBuiltin &&
         kBuiltins[static_cast<size_t>(language)].count(callee) != 0;
}

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The node's text, none when it is not valid UTF-8. In valid content only the two ends need a
// look: checking every slice again would make a chain of calls (x.f().f()...) quadratic.
std::optional<std::string_view> node_text(TSNode node, std::string_view content,
                                          bool content_is_utf8) {
  if (!content_is_utf8) return languages::util::node_text(node, content);
  const uint32_t start = ts_node_start_byte(node);
  const uint32_t end = ts_node_end_byte(node);
  if (start > end || end > content.size()) return std::nullopt;
  if (start == end) return std::string_view();
  if (start < content.size() && is_continuation_byte(content[start])) return std::nullopt;
  if (end < content.size() && is_continuation_byte(content[end])) return std::nullopt;
  return content.substr(start, end - start);
}

}  // namespace

std::optional<std::string_view> callee_view(TSNode call, std::string_view content,
                                            bool content_is_utf8, const syntax::KindTable& kinds,
                                            std::string& joined) {
  if (kinds.callee == syntax::CalleeRule::ObjectAndName) {
    TSNode name = ts_node_child_by_field_id(call, kinds.name_field);
    if (ts_node_is_null(name)) return std::nullopt;
    auto name_text = node_text(name, content, content_is_utf8);
    if (!name_text) return std::nullopt;
    TSNode object = ts_node_child_by_field_id(call, kinds.object_field);
    if (ts_node_is_null(object)) return name_text;
    auto object_text = node_text(object, content, content_is_utf8);
    if (!object_text) return std::nullopt;
    joined = std::string(*object_text) + "." + std::string(*name_text);
    return joined;
  }
  if (ts_node_child_count(call) == 0) return std::nullopt;
  return node_text(ts_node_child(call, 0), content, content_is_utf8);
}

std::optional<std::string> callee_text(TSNode call, std::string_view content,
                                       const syntax::KindTable& kinds) {
  return callee_text(call, content, text::is_valid_utf8(content), kinds);
}

std::optional<std::string> callee_text(TSNode call, std::string_view content, bool content_is_utf8,
                                       const syntax::KindTable& kinds) {
  std::string joined;
  auto view = callee_view(call, content, content_is_utf8, kinds, joined);
  if (!view) return std::nullopt;
  return std::string(*view);
}

std::optional<PendingEdge> extract_call_edge(TSNode call, std::string_view content,
                                             bool content_is_utf8, std::string_view path,
                                             std::string_view stem,
                                             const std::optional<std::string>& scope,
                                             const syntax::KindTable& kinds) {
  // A view, not a copy: in a chain (x.f().f()...) every callee holds the calls before it.
  std::string joined;
  const std::optional<std::string_view> callee =
      callee_view(call, content, content_is_utf8, kinds, joined);
  if (!callee) return std::nullopt;
  return call_edge_of_callee(*callee, call, path, stem, scope, kinds.language);
}

std::optional<PendingEdge> call_edge_of_callee(std::string_view callee, TSNode call,
                                               std::string_view path, std::string_view stem,
                                               const std::optional<std::string>& scope,
                                               Language language) {
  // A builtin's bare name waits for the caller's own definitions; any other builtin calls the
  // language itself.
  const bool builtin = is_builtin_call(language, callee);
  if (builtin && callee.find_first_of(".:!") != std::string_view::npos) return std::nullopt;
  PendingEdge out;
  out.edge.source = FQN(scope ? *scope : std::string(stem) + "::__top_level__");
  out.edge.kind = EdgeKind::Calls;
  out.edge.file_path = std::string(path);
  out.edge.span = syntax::span_of(call);
  const std::string_view t = callee;
  if (const size_t dot = t.find('.'); dot != std::string::npos) {
    if (t.rfind('.') == dot) {
      const std::string_view a = t.substr(0, dot);
      const std::string_view b = t.substr(dot + 1);
      if (a == "this" || a == "self") {
        // The walk names the enclosing type, when it knows one.
        out.edge.target = FQN(b);
        out.key = std::string(a);
        out.member = std::string(b);
      } else {
        out.pending = Pending::ImportedMember;
        out.key = std::string(a);
        out.member = std::string(b);
      }
    } else {
      const auto [owner, member] = last_two_parts(t);
      out.edge.target = FQN(std::string(owner) + "::" + std::string(member));
    }
  } else if (t.find("::") != std::string::npos) {
    out.edge.target = FQN(std::string(t));
  } else if (t.starts_with("this->") && t.find("->", 6) == std::string_view::npos) {
    out.edge.target = FQN(t.substr(6));
    out.key = "this";
    out.member = std::string(t.substr(6));
  } else {
    out.pending = Pending::PlainName;
    out.key = std::string(t);
    out.builtin_name = builtin;
  }
  return out;
}

}  // namespace tw::edge_extractor
