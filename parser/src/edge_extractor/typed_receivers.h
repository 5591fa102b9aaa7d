// Calls on a receiver whose type the file declares (`store.Find()` after `var store = new
// CustomerStore()`) name that type as the method's owner; a receiver initialised by a call waits
// for the call's declared return type. Functions of the walk; its thread only.
#pragma once

#include "edge_extractor/walk.h"

#include <cstddef>
#include <string_view>

namespace tw::edge_extractor {

/// Whether a receiver initialised by the call `callee` can name its type once the symbol table is
/// complete: a function (`f`, `T::f`) or a method on a receiver of a declared type (`x.f`). The
/// edge then waits for the call's declared return type.
bool await_returned_type(const Walk& w, size_t scope, std::string_view callee, PendingEdge& e);

/// A call on a variable, parameter or field of a declared type names that type as its owner:
/// `store.Find()` after `var store = new CustomerStore()` is `CustomerStore.Find()`. Declarations
/// count wherever they stand in their scope, as a field below its first use does.
void name_receiver_types(Walk& w);

}  // namespace tw::edge_extractor
