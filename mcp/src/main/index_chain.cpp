/*
 * Opens a repository for writing, runs one index pass and publishes it, turning each failure into
 * the CliError the command line prints. from_open_error picks the message by the step at which
 * opening stopped. run_index_chain hands the open database, configuration and pass statistics to
 * the caller in IndexedRepo.
 */
#include "index_chain.h"

#include "tw/index/index_db.h"
#include "tw/index/open_message.h"

namespace tw::cli {

CliError from_db_error(const DbError& error) {
  return CliError{to_string(error), {}, to_error(error).db};
}

CliError from_open_error(const index::OpenError& error) {
  switch (error.step) {
    case index::OpenStep::Root:
      return from_error(error.error);
    case index::OpenStep::DataDir:
      return CliError{error.error.message, {}};
    // Only Sqlite errors get the message that names the database file; other kinds keep their own
    // text.
    case index::OpenStep::Database:
      // The engine's own messages do not say which file they are about.
      if (error.db.kind != DbErrorKind::Sqlite) return from_db_error(error.db);
      return CliError{index::cannot_open_message(error), {}, to_error(error.db).db};
    case index::OpenStep::NoIndex:
    case index::OpenStep::Repository:
    case index::OpenStep::OtherRoot:
      // These steps, and any value the switch does not list, fall through to the storage error.
      break;
  }
  return from_db_error(error.db);
}

Result<IndexedRepo, CliError> run_index_chain(const std::string& root_arg) {
  auto opened = index::open_repository(root_arg, index::OpenMode::Index);
  if (!opened) return fail(from_open_error(opened.error()));
  index::RepoPlace& place = opened->place;
  index::Indexer indexer(index::options_from_config(place.config));
  auto stats = index::index_and_publish(indexer, opened->db, opened->repo_id, place.target);
  if (!stats) return fail(from_error(stats.error()));

  // place is moved from only here, after the indexer and the pass have used its config and target.
  return IndexedRepo{place.target.root, std::move(place.config), std::move(opened->db),
                     opened->repo_id, *stats};
}

}  // namespace tw::cli
