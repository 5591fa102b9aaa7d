/*
 * Opens the session memory at a path. When that fails beside a read-only index, it falls back to a
 * session kept in memory; otherwise it returns a database error naming the file.
 */
#include "open_session.h"

#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/db.h"

#include "log_target.h"

#include <string>
#include <utility>

namespace tw::mcp {
namespace {

Result<memory::SessionManager, DbError> start_session(const std::filesystem::path& path) {
  TW_TRY(db, Database::open_memory_db(path));
  return memory::SessionManager::create(std::move(db));
}

}  // namespace

Result<memory::SessionManager> open_session(const std::filesystem::path& path, bool read_only) {
  Result<memory::SessionManager, DbError> session = start_session(path);
  if (!session && read_only) {
    log::warn(kServerTarget,
              "Memory database {} cannot be written ({}): keeping this session's memory in memory",
              path.string(), to_string(session.error()));
    // If the in-memory fallback fails too, the file's own error is the one reported below.
    if (auto kept = start_session(":memory:")) return std::move(*kept);
  }
  if (session) return std::move(*session);
  const std::string& reason = session.error().message;
  const std::string file = path.string();
  std::string text = "Memory is unavailable: ";
  // The path is added only when the reason does not name it already, so the file appears once in
  // the text.
  text += reason.find(file) != std::string::npos ? reason : file + ": " + reason;
  log::warn(kServerTarget, "{}; observations and tool statistics are not kept", text);
  return fail(Error::database(std::move(text), to_error(session.error()).db));
}

}  // namespace tw::mcp
