// Calls on the result of a call (`p.tokens().advance()`): noted while the walk passes them, then
// named after the inner call's declared return type once the whole file is walked. Functions of
// the walk; its thread only.
#pragma once

#include "edge_extractor/walk.h"

#include <cstddef>

namespace tw::edge_extractor {

/// Notes the call at `depth` when it is made on the result of another call, to be named by
/// `name_chained_types`; its texts count against what the file's calls may keep.
void note_chained_call(Walk& w, size_t depth);

/// A call on the result of a call takes the type that call's declared return type names, as a
/// call on a typed local does: `p.tokens().advance()` reaches `Tokens::advance`.
void name_chained_types(Walk& w);

}  // namespace tw::edge_extractor
