// The symbols of its own file that a call reaches before the run's symbol table is complete: the
// method of the enclosing type or of a base the file defines, a function of an enclosing scope or
// of the file's top level. Also the bases a class declaration names, which the walk keeps per
// type scope for these lookups. Pure functions of the walk; its thread only.
#pragma once

#include "edge_extractor/walk.h"
#include "syntax/kind_table.h"
#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::edge_extractor {

/// The type enclosing a scope: the nearest scope with an owner.
const std::optional<std::string>& enclosing_type(const Walk& w, size_t scope);

/// A call on the object itself (`self.m()`, `this.m()`, `this->m()`) names the method of the
/// enclosing type, or of a base the file defines when the type has none of that name: a type's
/// own method is never another type's namesake. Returns false when the call makes no edge: on an
/// object (a script's function bound to obj.y) that has no member of that name.
bool bind_to_own_type(const Walk& w, size_t scope, PendingEdge& e);

/// A call without an owner of a symbol its own file defines takes that symbol at once.
void bind_in_file(const Walk& w, size_t scope, PendingEdge& e);

/// The names of the bases a class declaration names directly, without qualifiers or type
/// arguments: Python's superclasses, Java's superclass, C++'s base classes.
std::vector<std::string> base_names(TSNode node, std::string_view content, Language language);

/// Whether a scope of the rule is a type's, whose owner and bases the walk keeps.
bool opens_type(syntax::ScopeRule rule);

}  // namespace tw::edge_extractor
