#include "skeleton/kinds.h"

#include <algorithm>
#include <array>

namespace tw::skeleton {

namespace {

using K = std::string_view;

constexpr std::array<K, 3> kTsFunctions = {"function_declaration", "arrow_function",
                                           "generator_function_declaration"};
// Abstract classes render like classes.
constexpr std::array<K, 2> kTsClasses = {"class_declaration", "abstract_class_declaration"};
constexpr std::array<K, 2> kTsImports = {"import_statement", "export_statement"};
constexpr std::array<K, 1> kTsBodies = {"statement_block"};

constexpr std::array<K, 1> kPyFunctions = {"function_definition"};
constexpr std::array<K, 1> kPyClasses = {"class_definition"};
constexpr std::array<K, 2> kPyImports = {"import_statement", "import_from_statement"};

constexpr std::array<K, 1> kRustFunctions = {"function_item"};
constexpr std::array<K, 4> kRustClasses = {"struct_item", "enum_item", "trait_item", "union_item"};
constexpr std::array<K, 1> kRustImports = {"use_declaration"};

constexpr std::array<K, 1> kGoFunctions = {"function_declaration"};
// The specs of a grouped type declaration render one by one.
constexpr std::array<K, 3> kGoClasses = {"type_declaration", "type_spec", "type_alias"};
constexpr std::array<K, 1> kGoImports = {"import_declaration"};

constexpr std::array<K, 3> kJavaFunctions = {"method_declaration", "constructor_declaration",
                                             "compact_constructor_declaration"};
constexpr std::array<K, 4> kJavaClasses = {"class_declaration", "interface_declaration",
                                           "enum_declaration", "record_declaration"};
constexpr std::array<K, 1> kJavaImports = {"import_declaration"};
constexpr std::array<K, 2> kJavaBodies = {"block", "constructor_body"};

constexpr std::array<K, 1> kCFunctions = {"function_definition"};
constexpr std::array<K, 2> kCClasses = {"struct_specifier", "union_specifier"};
constexpr std::array<K, 1> kCImports = {"preproc_include"};
constexpr std::array<K, 1> kCBodies = {"compound_statement"};

constexpr std::array<K, 3> kCppClasses = {"class_specifier", "struct_specifier", "union_specifier"};
constexpr std::array<K, 2> kCppImports = {"preproc_include", "using_declaration"};
constexpr std::array<K, 2> kCppBodies = {"compound_statement", "field_declaration_list"};

constexpr std::array<K, 3> kCsFunctions = {"method_declaration", "local_function_statement",
                                           "constructor_declaration"};
constexpr std::array<K, 5> kCsClasses = {"class_declaration", "struct_declaration",
                                         "interface_declaration", "record_declaration",
                                         "enum_declaration"};
constexpr std::array<K, 1> kCsImports = {"using_directive"};

constexpr std::array<K, 1> kBlock = {"block"};

// The kinds whose children are a type's members, across the grammars: class, interface and enum
// bodies, Rust, C and C++ field and variant lists, C# enum member lists, C and C++ enumerator
// lists, Go interface types and struct field lists, and the declarations after a Java enum's
// constants.
constexpr std::array<K, 12> kClassContainers = {"class_body",
                                                "object_type",
                                                "enum_body",
                                                "declaration_list",
                                                "block",
                                                "interface_body",
                                                "field_declaration_list",
                                                "enum_variant_list",
                                                "enum_member_declaration_list",
                                                "enumerator_list",
                                                "enum_body_declarations",
                                                "interface_type"};

}  // namespace

const KindLists& kinds_for(Language language) {
  static const KindLists typescript{kTsFunctions, "method_definition", kTsClasses, kTsImports,
                                    kTsBodies};
  static const KindLists python{kPyFunctions, "function_definition", kPyClasses, kPyImports,
                                kBlock};
  static const KindLists rust{kRustFunctions, "function_item", kRustClasses, kRustImports, kBlock};
  static const KindLists go{kGoFunctions, "method_declaration", kGoClasses, kGoImports, kBlock};
  static const KindLists java{kJavaFunctions, "method_declaration", kJavaClasses, kJavaImports,
                              kJavaBodies};
  static const KindLists c{kCFunctions, "", kCClasses, kCImports, kCBodies};
  static const KindLists cpp{kCFunctions, "function_definition", kCppClasses, kCppImports,
                             kCppBodies};
  static const KindLists csharp{kCsFunctions, "method_declaration", kCsClasses, kCsImports, kBlock};
  switch (language) {
    case Language::TypeScript:
    case Language::JavaScript:
      return typescript;
    case Language::Python:
      return python;
    case Language::Rust:
      return rust;
    case Language::Go:
      return go;
    case Language::Java:
      return java;
    case Language::C:
      return c;
    case Language::Cpp:
      return cpp;
    case Language::CSharp:
      return csharp;
  }
  return typescript;
}

bool contains(std::span<const std::string_view> list, std::string_view kind) {
  return std::find(list.begin(), list.end(), kind) != list.end();
}

bool is_function_like(const KindLists& kinds, std::string_view kind) {
  return contains(kinds.function_kinds, kind) ||
         (!kinds.method_kind.empty() && kind == kinds.method_kind);
}

bool is_class_container(std::string_view kind) { return contains(kClassContainers, kind); }

}  // namespace tw::skeleton
