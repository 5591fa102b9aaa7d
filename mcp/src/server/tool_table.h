// The tool table: one row for each tool that "tools/call" serves, with its handler, its catalogue
// entry when the tool is advertised, the arguments it cannot run without, and the bounds its
// arguments are kept to. Constant data.
#pragma once

#include "tw/core/config.h"
#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/tool_context.h"
#include "tw/mcp/tools.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw::mcp {

using ToolFunction = ToolOutcome (*)(const ToolContext& ctx, const Json& arguments);
/// The catalogue entry of an advertised tool: its name, description and input schema.
using CatalogueEntry = Json (*)(const Config* config,
                                const std::optional<tools::IndexCounts>& counts);
/// The key of a text argument the call searches for beyond `query`, `task` and `error`, or empty.
using SearchedText = std::string_view (*)(const Json& arguments);

/// The list argument a tool keeps to `cap` distinct entries; no key for none.
struct ListBound {
  std::string_view key;
  size_t cap = 0;
};

/// The kind of value an argument must have: a text, a list of texts, a count or a flag.
enum class ArgKind { Text, List, Count, Flag };

/// An argument of a tool and the kind of its value; an empty key for none.
struct ArgSpec {
  std::string_view key;
  ArgKind kind = ArgKind::Text;
};

struct ToolRow {
  std::string_view name;
  ToolFunction handler = nullptr;
  /// Checked before the handler runs, which may then take them as given. An advertised tool
  /// names them in its schema's "required" list.
  std::array<ArgSpec, 2> required = {};
  /// Null for a tool the catalogue does not advertise.
  CatalogueEntry catalogue = nullptr;
  ListBound list;
  SearchedText searched_text = nullptr;
  /// The arguments a tool the catalogue does not advertise reads besides its required ones (an
  /// advertised tool has them in its schema).
  std::array<ArgSpec, 4> optional = {};
  /// Set for a tool that answers from the files or the session memory alone, so that it answers
  /// also where no index can be used.
  bool without_index = false;
};

/// Every row, the advertised tools first in catalogue order.
std::span<const ToolRow> tool_rows();

/// The row of the named tool, or null.
const ToolRow* find_tool_row(std::string_view name);
/// The row of the named tool among `rows`, or null.
const ToolRow* find_tool_row(std::span<const ToolRow> rows, std::string_view name);

/// The input schema of the row's tool: the catalogue's for an advertised tool, else one made from
/// its required and optional arguments.
Json tool_schema(const ToolRow& row);

/// The fault of a call's arguments to the row's tool by its schema (`args::schema_fault`): the
/// same words for every tool; none when the handler may run.
std::optional<std::string> argument_fault(const ToolRow& row, const Json& arguments);

}  // namespace tw::mcp
