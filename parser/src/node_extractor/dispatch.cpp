#include "node_extractor/dispatch.h"

#include "languages/c_lang.h"
#include "languages/cpp_lang.h"
#include "languages/csharp.h"
#include "languages/go_lang.h"
#include "languages/java.h"
#include "languages/python.h"
#include "languages/rust_lang.h"
#include "languages/typescript.h"

#include <utility>

namespace tw::node_extractor {
namespace {

namespace ts = languages::typescript;
namespace py = languages::python;
namespace rs = languages::rust_lang;
namespace go = languages::go_lang;
namespace java = languages::java;
namespace cs = languages::csharp;
namespace c = languages::c_lang;
namespace cpp = languages::cpp_lang;

std::optional<std::string> or_else(std::optional<std::string> first,
                                   std::optional<std::string> (*second)(TSNode, std::string_view),
                                   TSNode node, std::string_view content) {
  if (first) return first;
  return second(node, content);
}

template <class Pairs>
std::vector<Parameter> name_type_pairs(Pairs pairs) {
  std::vector<Parameter> out;
  out.reserve(pairs.size());
  for (auto& [name, type] : pairs) out.push_back({std::move(name), std::move(type), std::nullopt});
  return out;
}

template <class Pairs>
std::vector<Parameter> type_name_pairs(Pairs pairs) {
  std::vector<Parameter> out;
  out.reserve(pairs.size());
  for (auto& [type, name] : pairs) out.push_back({std::move(name), std::move(type), std::nullopt});
  return out;
}

}  // namespace

std::optional<std::string> extract_name(TSNode node, std::string_view content, Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return or_else(ts::function_name(node, content), ts::class_name, node, content);
    case Language::Python:
      return py::function_name(node, content);
    case Language::Rust:
      return or_else(rs::function_name(node, content), rs::type_name, node, content);
    case Language::Go:
      if (std::string_view(ts_node_type(node)) == "method_declaration") {
        return go::method_name(node, content);
      }
      return or_else(go::function_name(node, content), go::type_name, node, content);
    case Language::Java:
      return or_else(java::method_name(node, content), java::class_name, node, content);
    case Language::C:
      return c::function_name(node, content);
    case Language::Cpp:
      return cpp::function_name(node, content);
    case Language::CSharp:
      return or_else(cs::function_name(node, content), cs::class_name, node, content);
  }
  return std::nullopt;
}

std::optional<std::string> extract_class_name(TSNode node, std::string_view content,
                                              Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return ts::class_name(node, content);
    case Language::Python:
      return py::class_name(node, content);
    case Language::Rust:
      return rs::type_name(node, content);
    case Language::Go:
      return go::type_name(node, content);
    case Language::Java:
      return java::class_name(node, content);
    case Language::C:
      return std::nullopt;
    case Language::Cpp:
      return cpp::class_name(node, content);
    case Language::CSharp:
      return cs::class_name(node, content);
  }
  return std::nullopt;
}

bool adapter_is_exported(TSNode node, std::string_view content, Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return false;
    case Language::Python:
      return py::is_exported(node, content);
    case Language::Rust:
      return rs::is_exported(node, content);
    case Language::Go:
      return go::is_exported(node, content);
    case Language::Java:
      return java::extract_access_modifier(node, content) == languages::AccessModifier::Public;
    case Language::C:
      return c::is_exported(node, content);
    case Language::Cpp:
      return cpp::is_exported(node, content);
    case Language::CSharp:
      return cs::extract_access_modifier(node, content) == languages::AccessModifier::Public;
  }
  return false;
}

std::optional<std::string> adapter_docstring(TSNode node, std::string_view content,
                                             Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return std::nullopt;
    case Language::Python:
      return py::extract_docstring(node, content);
    case Language::Rust:
      return rs::extract_docstring(node, content);
    case Language::Go:
      return go::extract_docstring(node, content);
    case Language::Java:
      return java::extract_docstring(node, content);
    case Language::C:
      return c::extract_docstring(node, content);
    case Language::Cpp:
      return cpp::extract_docstring(node, content);
    case Language::CSharp:
      return cs::extract_docstring(node, content);
  }
  return std::nullopt;
}

std::string extract_signature(TSNode node, std::string_view content, Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return ts::extract_signature(node, content);
    case Language::Python:
      return py::extract_signature(node, content);
    case Language::Rust:
      return rs::extract_signature(node, content);
    case Language::Go:
      return go::extract_signature(node, content);
    case Language::Java:
      return java::extract_signature(node, content);
    case Language::C:
      return c::extract_signature(node, content);
    case Language::Cpp:
      return cpp::extract_signature(node, content);
    case Language::CSharp:
      return cs::extract_signature(node, content);
  }
  return {};
}

std::vector<Parameter> extract_parameters(TSNode node, std::string_view content,
                                          Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return name_type_pairs(ts::extract_parameters(node, content));
    case Language::Python:
      return name_type_pairs(py::extract_parameters(node, content));
    case Language::Rust:
      return name_type_pairs(rs::extract_parameters(node, content));
    case Language::Go:
      return name_type_pairs(go::extract_parameters(node, content));
    case Language::Java:
      return type_name_pairs(java::extract_parameters(node, content));
    case Language::C:
      return name_type_pairs(c::extract_parameters(node, content));
    case Language::Cpp:
      return name_type_pairs(cpp::extract_parameters(node, content));
    case Language::CSharp:
      return type_name_pairs(cs::extract_parameters(node, content));
  }
  return {};
}

std::optional<std::string> extract_return_type(TSNode node, std::string_view content,
                                               Language language) {
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return ts::extract_return_type(node, content);
    case Language::Python:
      return py::extract_return_type(node, content);
    case Language::Rust:
      return rs::extract_return_type(node, content);
    case Language::Go:
      return go::extract_return_type(node, content);
    case Language::Java:
      return java::extract_return_type(node, content);
    case Language::C:
      return c::extract_return_type(node, content);
    case Language::Cpp:
      return cpp::extract_return_type(node, content);
    case Language::CSharp:
      return cs::extract_return_type(node, content);
  }
  return std::nullopt;
}

}  // namespace tw::node_extractor
