// The one table-cell escaper of the core, under the name the server's tools use.
#pragma once

#include "tw/core/table_cell.h"

namespace tw::mcp {

using table::table_cell;

}  // namespace tw::mcp
