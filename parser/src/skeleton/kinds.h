// The per-language node-kind lists that classify syntax nodes in skeletons: function kinds, the
// method kind (at most one), class kinds, import kinds and body kinds, taken from the language
// table (its extraction kinds plus its skeleton-only kinds). Built once, then any thread.
#pragma once

#include "tw/core/language.h"

#include <span>
#include <string_view>
#include <vector>

namespace tw::skeleton {

struct KindLists {
  std::vector<std::string_view> function_kinds;
  /// Empty when the language has no method kind.
  std::string_view method_kind;
  std::vector<std::string_view> class_kinds;
  std::vector<std::string_view> import_kinds;
  std::vector<std::string_view> body_kinds;
};

/// The lists of a language; JavaScript shares TypeScript's.
const KindLists& kinds_for(Language language);

bool contains(std::span<const std::string_view> list, std::string_view kind);

/// A function kind, or the method kind.
bool is_function_like(const KindLists& kinds, std::string_view kind);

/// The kinds whose children hold class members, for every language.
bool is_class_container(std::string_view kind);

}  // namespace tw::skeleton
