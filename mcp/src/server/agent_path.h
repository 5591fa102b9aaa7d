// Paths that agents name in the server's tool arguments: their stored form, by the one normaliser
// (`repo_path::to_stored`), and the check of every path argument before any tool runs. Files are
// read behind the index's read decision (`agent_repo_files`, `index::read_gate`).
#pragma once

#include "tw/mcp/jsonrpc.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp {

/// `repo_path::stored_or_given` of an agent's path in the repository at `root`; the path
/// unchanged also when the root cannot be opened.
std::string stored_path(const std::filesystem::path& root, std::string_view path);

/// Whether the argument of that name names repository paths ("file", "files", "changed_files",
/// "files_to_modify").
bool is_path_argument(std::string_view key);

/// Whether a path argument holds a control character: the message naming the argument
/// ("Invalid path in 'file': holds a control character"), checked before any tool runs.
std::optional<std::string> path_argument_fault(const Json& arguments);

}  // namespace tw::mcp
