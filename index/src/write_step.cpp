#include "write_step.h"

#include "write_txn.h"

namespace tw::index::run {

Result<void, DbError> write_step(RunState& run, ParseOutcome& parse) {
  Result<OpenWrite, DbError> write = open_write(run);
  if (!write) return fail(std::move(write).error());
  IndexStats counts;
  for (size_t i = 0; i < parse.batch.size() && i < parse.parsed.size(); ++i) {
    const FileToIndex& file = run.files[parse.batch[i]];
    ParsedFile& parsed = parse.parsed[i];
    if (auto r = write_file_nodes(run, file, parsed.nodes, write->bulk); !r) return r;
    if (auto r = run.db.insert_edges(run.repo_id, parsed.edges); !r) return r;
    counts.nodes += parsed.nodes.size();
    counts.edges += parsed.edges.size();
    ++counts.files_indexed;
    log_file_written(file, parsed.nodes.size(), parsed.edges.size());
    parsed = ParsedFile{};  // written: its memory goes back before the indexes are built
  }
  return close_write(run, *write, counts);
}

}  // namespace tw::index::run
