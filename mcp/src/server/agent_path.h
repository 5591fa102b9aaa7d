// Paths that agents (and people) name, and whether the server may read them. A named path is
// brought to the stored form by the one normaliser (`repo_path::to_stored`); a file is read for
// an agent only when the index's read decision lets it (`index::ReadPolicy`), and then only
// through the file-access layer, which keeps every read inside the root.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"
#include "tw/mcp/jsonrpc.h"
#include "tw/search/repo_files.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp {

/// The root-relative path of a path an agent gave (`repo_path::to_stored`): "./src/a.py",
/// "src//a.py/" and an absolute path inside the root give "src/a.py". A path that leaves the
/// root is refused with the Io error `safe_file::kOutsideRoot`, one holding a control character
/// with `repo_path::kControlCharacter`.
Result<std::string> agent_relative_path(const safe_file::Root& root, std::string_view path);

/// The read decision of the repository at `root` under `config` (ignore patterns, secret
/// rules, ignore files) as a gate for `search::RepoFiles`. When the decision cannot be made
/// (the root cannot be opened) every path is refused.
search::ReadGate read_gate(const std::filesystem::path& root, const Config& config);

/// The repository's files under the configured size bound, behind `read_gate`.
Result<search::RepoFiles> agent_repo_files(const std::filesystem::path& root, const Config& config);

/// The stored form of an agent's path in the repository at `root`; the path unchanged when it
/// leaves the root, holds a control character or the root cannot be opened (it then names no
/// stored file, and every read refuses it).
std::string stored_path(const std::filesystem::path& root, std::string_view path);

/// A failed read of the file an agent named, as the tools and commands report it: "Failed to read
/// {file}: " and the error's message, its kind and cause kept.
Error read_failure(std::string_view file, Error error);

/// "Skipped {shown}: {reason}" when `gate` refuses the root-relative `rel`; none when it may be
/// read.
std::optional<std::string> skipped_file(const search::ReadGate& gate, std::string_view shown,
                                        std::string_view rel);
/// The failure of a read that `skipped_file` refused: an Io error (EACCES) with its text.
Error skipped_error(std::string skipped);

/// Whether the argument of that name names repository paths ("file", "files", "changed_files",
/// "files_to_modify").
bool is_path_argument(std::string_view key);

/// Whether a path argument holds a control character: the message naming the argument
/// ("Invalid path in 'file': holds a control character"), checked before any tool runs.
std::optional<std::string> path_argument_fault(const Json& arguments);

}  // namespace tw::mcp
