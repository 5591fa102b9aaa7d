// The calls written in a Rust macro's arguments, which the grammar keeps as plain tokens. The
// macros whose tokens are no code are one table here. Functions of the walk; its thread only.
#pragma once

#include "edge_extractor/walk.h"

#include <cstddef>

namespace tw::edge_extractor {

/// The calls written in a Rust macro's tokens (`println!("{}", total(x))`), which the grammar keeps
/// as plain tokens: a name, a path (`a::b`) or a receiver and name (`x.m`), then parenthesised
/// tokens.
void macro_calls(Walk& w, size_t depth);

}  // namespace tw::edge_extractor
