#include "write_step.h"

#include "tw/core/try.h"

#include "write_txn.h"

namespace tw::index::run {

Result<void, DbError> write_step(RunState& run, ParseOutcome& parse) {
  TW_TRY(write, open_write(run));
  IndexStats counts;
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    const FileToIndex& file = run.files[parse.batch[i]];
    ParsedFile& parsed = parse.parsed[i];
    TW_RETURN_IF_ERROR(write_file_nodes(run, file, parsed.nodes, write.bulk));
    TW_RETURN_IF_ERROR(run.db.insert_edges(run.repo_id, parsed.edges));
    counts.nodes += parsed.nodes.size();
    counts.edges += parsed.edges.size();
    ++counts.files_indexed;
    log_file_written(file, parsed.nodes.size(), parsed.edges.size());
    parsed = ParsedFile{};  // written: its memory goes back before the indexes are built
  }
  return close_write(run, write, counts);
}

}  // namespace tw::index::run
