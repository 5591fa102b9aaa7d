#include "skeleton/kinds.h"

#include "languages/table.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace tw::skeleton {

namespace {

using K = std::string_view;

std::vector<K> joined(std::initializer_list<const languages::KindList*> lists) {
  std::vector<K> out;
  for (const languages::KindList* list : lists) out.insert(out.end(), list->begin(), list->end());
  return out;
}

KindLists lists_of(Language language) {
  const languages::LanguageRow& row = languages::row_of(language);
  return {
      .function_kinds = joined({&row.functions, &row.skeleton_functions}),
      .method_kind = row.methods.empty() ? K() : *row.methods.begin(),
      .class_kinds = joined({&row.classes, &row.type_specs, &row.skeleton_classes}),
      .import_kinds = joined({&row.imports}),
      .body_kinds = joined({&row.bodies, &row.skeleton_bodies}),
  };
}

std::array<KindLists, kAllLanguages.size()> all_lists() {
  std::array<KindLists, kAllLanguages.size()> all;
  for (Language language : kAllLanguages) {
    all[static_cast<size_t>(language)] = lists_of(language);
  }
  return all;
}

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
  static const std::array<KindLists, kAllLanguages.size()> kLists = all_lists();
  return kLists[static_cast<size_t>(language)];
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
