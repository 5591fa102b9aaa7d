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

/// Fields looked through from a call's receiver (`a.b.c.d.m()` has three): real code reaches its
/// objects through a few; a longer chain is left as written.
constexpr size_t kMostFields = 4;

/// Keeps a call on a field of a receiver (`self.buf.grow()`, `r.rd.Read()`, `this->pool->get()`)
/// or on a C++ pointer (`p->get()`) for `name_field_types`: the edge at `at` in the walk's output,
/// made in `scope`, with its callee text.
void note_field_call(Walk& w, size_t at, size_t scope, std::string_view callee);

/// A call on a field names the field's declared type as its owner: `self.buf.grow()` in a method
/// of `Vec`, whose field is `buf: RawVec<T>`, is `RawVec.grow()`. The fields are the file's own
/// types' (Rust and Go structs, Java, C# and C++ classes), declared anywhere in the file.
void name_field_types(Walk& w);

}  // namespace tw::edge_extractor
