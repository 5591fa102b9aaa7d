#include "open_index.h"

#include "tw/core/log.h"
#include "tw/core/text.h"
#include "tw/index/open_message.h"
#include "tw/index/repository.h"

#include "index_chain.h"

#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <system_error>
#include <vector>

namespace tw::cli {

namespace {

// The report commands never repair an index: a damaged one (or one holding what this program did
// not put there) is reported with its name and the command that rebuilds it.
CliError damaged_error(const std::filesystem::path& db_path, std::vector<std::string> causes,
                       DbCause cause) {
  return CliError{
      fmt::format("Index database {} is damaged; run 'tarn-wick-mcp index' to rebuild it",
                  text::to_valid_utf8(db_path.native())),
      std::move(causes), cause};
}

CliError open_error(const std::filesystem::path& db_path, const DbError& error) {
  if (!error.is_unusable_file()) return from_db_error(error);
  return damaged_error(db_path, {to_string(error)}, to_error(error).db);
}

// An empty regular file where the index belongs: what an interrupted first build leaves, and no
// index a report can be read from.
bool is_empty_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error || status.type() != std::filesystem::file_type::regular) return false;
  return std::filesystem::file_size(path, error) == 0 && !error;
}

}  // namespace

Result<std::optional<OpenIndex>, CliError> open_existing_index(const std::string& root_arg) {
  auto opened = index::open_repository(root_arg, index::OpenMode::Read);
  if (opened) {
    return std::optional<OpenIndex>(
        OpenIndex{opened->place.target.root, std::move(opened->place.config), std::move(opened->db),
                  opened->repo_id, opened->place.target.db_path});
  }
  const index::OpenError& error = opened.error();
  switch (error.step) {
    case index::OpenStep::NoIndex:
      if (!error.db_path.empty() && is_empty_file(error.db_path)) {
        return fail(damaged_error(error.db_path, {"the file is empty"}, {}));
      }
      return std::optional<OpenIndex>();
    case index::OpenStep::Database:
    case index::OpenStep::Repository:
      return fail(open_error(error.db_path, error.db));
    case index::OpenStep::OtherRoot:
      return fail(CliError{index::other_root_message(error), {}});
    case index::OpenStep::Root:
    case index::OpenStep::DataDir:
      break;
  }
  return fail(from_open_error(error));
}

CliError read_error(const std::filesystem::path& db_path, CliError error) {
  if (error.db.fault != DbFault::Corrupt) return error;
  mark_for_repair(db_path);
  return damaged_error(db_path, {error.message}, error.db);
}

void mark_for_repair(const std::filesystem::path& db_path) {
  // The open's own checks do not reach this damage: unmarked, the next index run would trust the
  // file and leave it as it is.
  if (auto marked = Database::mark_damage_found(db_path); !marked) {
    log::debug("tarn_wick_mcp", "Index database {} not marked for repair: {}",
               text::to_valid_utf8(db_path.native()), to_string(marked.error()));
  }
}

CliError read_error(const std::filesystem::path& db_path, const DbError& error) {
  return read_error(db_path, from_db_error(error));
}

}  // namespace tw::cli
