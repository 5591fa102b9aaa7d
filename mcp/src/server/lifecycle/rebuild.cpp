// The answer to damage met while serving: the index is brought back as at start
// (`recover_index`), tried again with a growing delay after each answer while it cannot be.
#include "tw/core/log.h"

#include "index_keeper.h"
#include "log_target.h"
#include "recover_index.h"
#include "server/server_state.h"

#include <fmt/format.h>

namespace tw::mcp {
namespace {

constexpr std::string_view kDamagedNote =
    "Note: the index was damaged; it was moved aside and rebuilt.\n";
constexpr std::string_view kReplacedNote =
    "Note: the index was removed or replaced; it was rebuilt at its path.\n";

}  // namespace

void drop_index_caches(ServerState& state) {
  state.index_reports.clear();
  state.rankings.clear();
  state.skeleton_cache.clear();
}

bool IndexKeeper::rebuild_damaged_index(ServerState& state) {
  if (state_.read_only) return false;
  log::warn(kServerTarget, "Index database {} is damaged: moving it aside and rebuilding it",
            target_.db_path.string());
  const std::optional<FileIdentity> damaged =
      close_damaged(std::move(state.db), target_.db_path, state_.index_file);
  return recover(state, damaged);
}

bool IndexKeeper::recovery_due() const {
  return state_.recovery.due(std::chrono::steady_clock::now());
}

void IndexKeeper::retry_recovery(ServerState& state) {
  if (!state_.recovery.pending() || state_.read_only) return;
  log::info(kServerTarget, "Retrying the rebuild of the index (try {})",
            state_.recovery.failures + 1);
  recover(state, state_.recovery.damaged);
}

bool IndexKeeper::recover(ServerState& state, const std::optional<FileIdentity>& damaged) {
  drop_index_caches(state);
  state_.counts.reset();
  Result<RecoveredIndex, RecoveryFailure> recovered = recover_index(target_, state.config, damaged);
  if (!recovered) {
    const RecoveryFailure& failure = recovered.error();
    log::warn(kServerTarget, "Rebuild failed: {}", failure.error.message);
    // Nothing at the path is opened that this try did not bring back: an empty index in memory
    // stands in until a try succeeds; the symbols and graph stay.
    if (auto stand_in = registered(Database::open(":memory:"))) {
      state.db = std::move(stand_in->first);
      state.repo_id = stand_in->second;
    } else {
      log::warn(kServerTarget, "Rebuild: no index in memory: {}", to_string(stand_in.error()));
    }
    state_.recovery.failed_note = fmt::format(
        "Note: the index was damaged and could not be rebuilt ({}); answers may miss symbols; "
        "rebuild pending.\n",
        failure.error.message);
    state_.recovery.damaged = failure.damaged;
    state_.recovery.moved_aside = state_.recovery.moved_aside || failure.moved_aside;
    state_.recovery.failed(std::chrono::steady_clock::now(),
                           std::chrono::milliseconds(state.config.watch_debounce_ms));
    state_.index_file.reset();
    return false;
  }
  state.db = std::move(recovered->db);
  state.db.set_writer_wait(kWriterWait);
  state.repo_id = recovered->repo_id;
  state.symbols = std::move(recovered->symbols);
  reload_graph(state);
  const bool moved_aside = recovered->moved_aside || state_.recovery.moved_aside;
  state_.rebuilt_note = moved_aside ? kDamagedNote : kReplacedNote;
  state_.recovery = Recovery{};
  note_index_file();
  return true;
}

}  // namespace tw::mcp
