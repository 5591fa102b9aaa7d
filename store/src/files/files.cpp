// Recording indexed files (the `files` table), removing vanished ones and rewriting absolute edge
// paths.
#include "tw/store/files.h"

#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/store/db.h"
#include "tw/store/nodes.h"
#include "tw/store/rows.h"

#include "db/access.h"
#include "log_targets.h"

namespace tw::store::files {

using detail::DatabaseAccess;

namespace {

constexpr std::string_view kTarget = log_targets::store::kFiles;

// The trailing space lets a WHERE clause be appended directly; columns 0 to 6 are the indices
// row_to_file_entry reads.
constexpr char kFileColumns[] =
    "SELECT id, repo_id, path, blake3_hash, language, byte_size, line_count FROM files ";

// Paths are stored and looked up through the same conversion, so a path with invalid bytes still
// finds its own row.
std::string valid_text(std::string_view text) {
  return text::is_valid_utf8(text) ? std::string(text) : text::to_valid_utf8(text);
}

// The language column is read (and an unknown text logged) before the other columns.
Result<FileEntry, DbError> row_to_file_entry(const Statement& row) {
  TW_TRY(language_text, row.column_text(4));
  FileEntry entry;
  entry.language = rows::stored_language(language_text, kTarget);
  TW_TRY(id, row.column_int64(0));
  TW_TRY(repo_id, row.column_int64(1));
  TW_TRY(path, row.column_text(2));
  TW_TRY(hash, row.column_text(3));
  TW_TRY(byte_size, row.column_int64(5));
  TW_TRY(line_count, row.column_int64(6));
  entry.id = id;
  entry.repo_id = repo_id;
  entry.path = std::move(path);
  entry.blake3_hash = std::move(hash);
  // Sizes are stored as signed 64-bit and cast back; line_count keeps only the low 32 bits, so a
  // stored 4294967297 reads as 1.
  entry.byte_size = static_cast<uint64_t>(byte_size);
  entry.line_count = static_cast<uint32_t>(static_cast<uint64_t>(line_count));
  return entry;
}

}  // namespace

Result<int64_t, DbError> upsert_file(Database& db, int64_t repo_id, std::string_view path,
                                     std::string_view blake3_hash, Language language,
                                     uint64_t byte_size, uint32_t line_count) {
  // Kept as a named local because bind_text_no_copy refers to its buffer through the insert and
  // the select after it.
  const std::string path_text = valid_text(path);
  // On conflict the language column is left as stored, while hash, sizes and indexed_at are
  // refreshed.
  TW_TRY(upsert, DatabaseAccess::prepare_cached(
                     db,
                     "INSERT INTO files (repo_id, path, blake3_hash, language, byte_size, "
                     "line_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                     "ON CONFLICT(repo_id, path) DO UPDATE SET "
                     "blake3_hash = excluded.blake3_hash, byte_size = excluded.byte_size, "
                     "line_count = excluded.line_count, indexed_at = datetime('now')"));
  upsert.bind_int64(1, repo_id)
      .bind_text_no_copy(2, path_text)
      .bind_text_no_copy(3, blake3_hash)
      .bind_text_no_copy(4, to_string(language))
      .bind_int64(5, static_cast<int64_t>(byte_size))
      .bind_int64(6, static_cast<int64_t>(line_count));
  TW_RETURN_IF_ERROR(upsert.execute());
  // The id is read back by key because an update through ON CONFLICT does not set
  // last_insert_rowid.
  TW_TRY(stmt, DatabaseAccess::prepare_cached(
                   db, "SELECT id FROM files WHERE repo_id = ?1 AND path = ?2"));
  stmt.bind_int64(1, repo_id).bind_text_no_copy(2, path_text);
  TW_TRY(found, stmt.step());
  if (!found) return fail(DbError::query_returned_no_rows());
  return stmt.column_int64(0);
}

Result<std::optional<FileEntry>, DbError> get_file(Database& db, int64_t repo_id,
                                                   std::string_view path) {
  TW_TRY(stmt, DatabaseAccess::prepare(
                   db, std::string(kFileColumns) + "WHERE repo_id = ?1 AND path = ?2"));
  // The looked-up path is repaired as on insert, so it matches the stored text.
  stmt.bind_int64(1, repo_id).bind_text(2, valid_text(path));
  TW_TRY(found, stmt.step());
  if (!found) return std::optional<FileEntry>();
  TW_TRY(entry, row_to_file_entry(stmt));
  return std::optional<FileEntry>(std::move(entry));
}

Result<std::vector<FileEntry>, DbError> get_all_files(Database& db, int64_t repo_id) {
  // No ORDER BY; the first unreadable row ends the listing with its error.
  TW_TRY(stmt, DatabaseAccess::prepare(db, std::string(kFileColumns) + "WHERE repo_id = ?1"));
  stmt.bind_int64(1, repo_id);
  std::vector<FileEntry> out;
  while (true) {
    TW_TRY(more, stmt.step());
    if (!more) return out;
    TW_TRY(entry, row_to_file_entry(stmt));
    out.push_back(std::move(entry));
  }
}

Result<uint64_t, DbError> delete_removed_files(Database& db, int64_t repo_id,
                                               std::span<const std::string> current_paths) {
  // An empty list removes every edge and file of the repository; the returned count covers files
  // rows only, not edges.
  if (current_paths.empty()) {
    TW_RETURN_IF_ERROR(
        DatabaseAccess::execute(db, "DELETE FROM edges WHERE repo_id = ?1", {repo_id}));
    TW_TRY(files, DatabaseAccess::execute(db, "DELETE FROM files WHERE repo_id = ?1", {repo_id}));
    return static_cast<uint64_t>(files);
  }
  // The temp table belongs to this connection and outlives the call, so it is emptied before use;
  // OR IGNORE drops duplicate paths against the primary key.
  TW_RETURN_IF_ERROR(DatabaseAccess::execute_batch(
      db, "CREATE TEMP TABLE IF NOT EXISTS current_paths (path TEXT PRIMARY KEY)"));
  TW_RETURN_IF_ERROR(DatabaseAccess::execute_batch(db, "DELETE FROM current_paths"));
  {
    TW_TRY(insert,
           DatabaseAccess::prepare(db, "INSERT OR IGNORE INTO current_paths (path) VALUES (?1)"));
    for (const std::string& path : current_paths) {
      insert.bind_text(1, path);
      TW_RETURN_IF_ERROR(insert.execute());
      // The reset lets the same statement run again for the next path.
      insert.reset();
    }
  }
  // Edges with a NULL file_path survive here, since NULL NOT IN yields NULL, though the empty-list
  // branch above deletes them.
  TW_RETURN_IF_ERROR(
      DatabaseAccess::execute(db,
                              "DELETE FROM edges WHERE repo_id = ?1 AND file_path NOT IN "
                              "(SELECT path FROM current_paths)",
                              {repo_id}));
  // Edges go first; only the files deletion's changed-row count is returned.
  TW_TRY(files, DatabaseAccess::execute(db,
                                        "DELETE FROM files WHERE repo_id = ?1 AND path NOT IN "
                                        "(SELECT path FROM current_paths)",
                                        {repo_id}));
  return static_cast<uint64_t>(files);
}

Result<void, DbError> delete_file(Database& db, int64_t file_id) {
  // Nodes are removed before the file row; if that fails, the file row stays.
  TW_RETURN_IF_ERROR(nodes::delete_nodes_for_file(db, file_id));
  TW_RETURN_IF_ERROR(DatabaseAccess::execute(db, "DELETE FROM files WHERE id = ?1", {file_id}));
  return {};
}

Result<uint64_t, DbError> normalize_edge_paths(Database& db, int64_t repo_id,
                                               const std::filesystem::path& root,
                                               std::span<const std::string> rel_paths) {
  TW_TRY(update,
         DatabaseAccess::prepare_cached(db,
                                        "UPDATE edges SET file_path = ?1 WHERE repo_id = ?2 AND "
                                        "file_path = ?3"));
  uint64_t total = 0;
  for (const std::string& rel : rel_paths) {
    const std::string joined = valid_text((root / rel).native());
    update.bind_text(1, rel).bind_int64(2, repo_id).bind_text(3, joined);
    auto changed = update.execute();
    // The reset comes before the error check, so the cached statement is reusable even after a
    // failure.
    update.reset();
    if (!changed) return fail(std::move(changed).error());
    total += static_cast<uint64_t>(*changed);
  }
  return total;
}

}  // namespace tw::store::files
