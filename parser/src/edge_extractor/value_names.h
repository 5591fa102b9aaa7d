// The names that a function or a script binds to values rather than to symbols: parameters, the
// names Python assigns, the values a script declares in a function or at its top level. A plain
// call of such a name calls a value and makes no edge. Functions of the walk; its thread only.
#pragma once

#include "edge_extractor/walk.h"

#include <string_view>

namespace tw::edge_extractor {

/// Whether a plain call names a value rather than a symbol: a parameter or local of a function it
/// is made in (`onerror(err)`, `next()` after `var next = req.next`), or a value a script binds at
/// its top level (`send(req, path)` after `var send = require('send')`).
bool calls_a_value(Walk& w, size_t depth, std::string_view name);

}  // namespace tw::edge_extractor
