// The server's session memory, opened at start and again when memory.db was removed or replaced
// while serving.
#pragma once

#include "tw/core/result.h"
#include "tw/memory/session.h"

#include <filesystem>

namespace tw::mcp {

/// The session memory in memory.db at `path`; beside an index served read-only or one that could
/// not be written (`read_only`), where the data folder may not be written either, one kept in
/// memory for this run when the file cannot serve. When there is none, a Database error "Memory
/// is unavailable: " and what stood in its way, naming the file (logged).
Result<memory::SessionManager> open_session(const std::filesystem::path& path, bool read_only);

}  // namespace tw::mcp
