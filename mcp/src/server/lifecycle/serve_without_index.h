// Serving where no index can be written or used: a data folder that cannot be made (a read-only
// repository, a full disk), an index that cannot be built or is another program's database. The
// server still starts: plain files are read and the session memory answers, and every tool that
// needs the index says why it cannot answer. Used at start only.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/index/repository.h"

#include "server/server_state.h"

#include <filesystem>
#include <string>

namespace tw::mcp {

/// After a failed open: moves aside what stands, of the wrong kind, where the data folder (a file,
/// a FIFO: anything but a folder or a link) or one of the index's files (a folder) should be, with
/// a warning each. True when anything was moved, so that the open is worth trying again.
bool move_aside_wrong_kinds(const std::filesystem::path& root_arg, const index::OpenError& error);
/// Moves aside a folder standing at the index's name `db_path` or at one of its companions' names,
/// with a warning each. True when anything was moved.
bool move_aside_folders(const std::filesystem::path& db_path);

/// Whether the server may start without an index after `error`: the data folder or the index could
/// not be made, written or used. A root that cannot be read, another writer's lock and an index
/// of other roots still end the start.
bool may_serve_without_index(const index::OpenError& error);

/// The state without an index, `reason` saying why none can be used: an empty index kept in
/// memory, no symbols, the repository's configuration and the session memory in memory.db beside
/// where the index would be (kept in memory when that cannot serve), and an index keeper that never
/// runs.
Result<OpenedState> start_without_index(const std::filesystem::path& root_arg, std::string reason);

/// The state where nothing may be kept (the data folder is a link, `reason` says so): the index
/// built from the files and the session memory, both kept in memory only, and an index keeper that
/// never runs. Every answer then opens with `nothing_kept_note(reason)`.
Result<OpenedState> start_in_memory(const std::filesystem::path& root_arg, std::string reason);

/// The note that opens every answer of a state opened by `start_in_memory`; empty for no reason.
std::string nothing_kept_note(const std::string& reason);

/// Why no index can be used after `error`, whose text is `message`: it names the index file.
std::string no_index_reason(const index::OpenError& error, std::string message);

/// The answer of a tool that needs the index while none can be used.
std::string no_index_message(const std::string& reason);

}  // namespace tw::mcp
