#include "edge_extractor/calls.h"

#include "languages/adapter_util.h"

#include <unordered_set>
#include <vector>

namespace tw::edge_extractor {
namespace {

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

bool is_builtin_call(std::string_view callee) {
  static const std::unordered_set<std::string_view> kBuiltins = {"console.log",
                                                                 "console.error",
                                                                 "console.warn",
                                                                 "console.info",
                                                                 "console.debug",
                                                                 "console.trace",
                                                                 "console.dir",
                                                                 "require",
                                                                 "parseInt",
                                                                 "parseFloat",
                                                                 "isNaN",
                                                                 "isFinite",
                                                                 "JSON.parse",
                                                                 "JSON.stringify",
                                                                 "Object.keys",
                                                                 "Object.values",
                                                                 "Object.entries",
                                                                 "Object.assign",
                                                                 "Object.freeze",
                                                                 "Object.create",
                                                                 "Array.isArray",
                                                                 "Array.from",
                                                                 "Array.of",
                                                                 "Promise.all",
                                                                 "Promise.resolve",
                                                                 "Promise.reject",
                                                                 "Promise.allSettled",
                                                                 "setTimeout",
                                                                 "setInterval",
                                                                 "clearTimeout",
                                                                 "clearInterval",
                                                                 "requestAnimationFrame",
                                                                 "cancelAnimationFrame",
                                                                 "String",
                                                                 "Number",
                                                                 "Boolean",
                                                                 "Symbol",
                                                                 "BigInt",
                                                                 "Math.floor",
                                                                 "Math.ceil",
                                                                 "Math.round",
                                                                 "Math.max",
                                                                 "Math.min",
                                                                 "Math.random",
                                                                 "Math.abs",
                                                                 "Math.pow",
                                                                 "Math.sqrt",
                                                                 "print",
                                                                 "len",
                                                                 "range",
                                                                 "enumerate",
                                                                 "zip",
                                                                 "map",
                                                                 "filter",
                                                                 "sorted",
                                                                 "reversed",
                                                                 "list",
                                                                 "dict",
                                                                 "set",
                                                                 "tuple",
                                                                 "str",
                                                                 "int",
                                                                 "float",
                                                                 "bool",
                                                                 "type",
                                                                 "isinstance",
                                                                 "issubclass",
                                                                 "hasattr",
                                                                 "getattr",
                                                                 "setattr",
                                                                 "delattr",
                                                                 "super",
                                                                 "property",
                                                                 "classmethod",
                                                                 "staticmethod",
                                                                 "open",
                                                                 "input",
                                                                 "repr",
                                                                 "hash",
                                                                 "id",
                                                                 "dir",
                                                                 "vars",
                                                                 "println!",
                                                                 "eprintln!",
                                                                 "format!",
                                                                 "vec!",
                                                                 "panic!",
                                                                 "assert!",
                                                                 "assert_eq!",
                                                                 "assert_ne!",
                                                                 "debug_assert!",
                                                                 "todo!",
                                                                 "unimplemented!",
                                                                 "unreachable!",
                                                                 "fmt.Println",
                                                                 "fmt.Printf",
                                                                 "fmt.Sprintf",
                                                                 "fmt.Errorf",
                                                                 "make",
                                                                 "append",
                                                                 "copy",
                                                                 "delete",
                                                                 "close",
                                                                 "cap",
                                                                 "new",
                                                                 "recover",
                                                                 "panic"};
  return kBuiltins.count(callee) != 0;
}

Span span_of(TSNode node) {
  const TSPoint start = ts_node_start_point(node);
  const TSPoint end = ts_node_end_point(node);
  return {ts_node_start_byte(node),
          ts_node_end_byte(node),
          start.row,
          start.column,
          end.row,
          end.column};
}

std::optional<std::string> callee_text(TSNode call, std::string_view content,
                                       const syntax::KindTable& kinds) {
  if (kinds.callee == syntax::CalleeRule::ObjectAndName) {
    TSNode name = ts_node_child_by_field_id(call, kinds.name_field);
    if (ts_node_is_null(name)) return std::nullopt;
    auto name_text = languages::util::node_text(name, content);
    if (!name_text) return std::nullopt;
    TSNode object = ts_node_child_by_field_id(call, kinds.object_field);
    if (ts_node_is_null(object)) return std::string(*name_text);
    auto object_text = languages::util::node_text(object, content);
    if (!object_text) return std::nullopt;
    return std::string(*object_text) + "." + std::string(*name_text);
  }
  if (ts_node_child_count(call) == 0) return std::nullopt;
  auto t = languages::util::node_text(ts_node_child(call, 0), content);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::optional<PendingEdge> extract_call_edge(TSNode call, std::string_view content,
                                             std::string_view path, std::string_view stem,
                                             const std::optional<std::string>& scope,
                                             const syntax::KindTable& kinds) {
  auto callee = callee_text(call, content, kinds);
  if (!callee || is_builtin_call(*callee)) return std::nullopt;
  PendingEdge out;
  out.edge.source = FQN(scope ? *scope : std::string(stem) + "::__top_level__");
  out.edge.kind = EdgeKind::Calls;
  out.edge.file_path = std::string(path);
  out.edge.span = span_of(call);
  const std::string& t = *callee;
  if (t.find('.') != std::string::npos) {
    const auto parts = split_dots(t);
    if (parts.size() == 2) {
      const std::string_view a = parts[0];
      const std::string_view b = parts[1];
      if (a == "this" || a == "self") {
        out.edge.target = FQN(b);
      } else {
        out.pending = Pending::ImportedMember;
        out.key = std::string(a);
        out.member = std::string(b);
      }
    } else {
      out.edge.target =
          FQN(std::string(parts[parts.size() - 2]) + "::" + std::string(parts.back()));
    }
  } else if (t.find("::") != std::string::npos) {
    out.edge.target = FQN(t);
  } else {
    out.pending = Pending::PlainName;
    out.key = t;
  }
  return out;
}

}  // namespace tw::edge_extractor
