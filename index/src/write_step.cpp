#include "write_step.h"

#include "tw/core/try.h"
#include "tw/store/edges.h"

#include "shared_names.h"
#include "write_txn.h"

#include <algorithm>
#include <vector>

namespace tw::index::run {
namespace {

bool is_changed(const RunState& run, size_t file) {
  return std::binary_search(run.plan.changed.begin(), run.plan.changed.end(), file);
}

}  // namespace

Result<void, DbError> write_step(RunState& run, ParseOutcome& parse) {
  TW_TRY(held, held_elsewhere(run, parse));
  TW_TRY(write, open_write(run));
  const size_t count = std::min(parse.batch.size(), parse.parsed.size());
  IndexStats counts;
  // Every file's stored rows go before the first edge is inserted, as in a streamed run: an edge
  // that one written file now makes and another made before is then kept, under the first of
  // them in walk order, as a run from scratch keeps it.
  std::vector<size_t> node_counts(count, 0);
  for (size_t i = 0; i < count; ++i) {
    ParsedFile& parsed = parse.parsed[i];
    if (parsed.no_tree) {
      TW_RETURN_IF_ERROR(write_without_tree(run, run.files[parse.batch[i]], write.bulk));
      ++counts.files_skipped;
      if (!is_changed(run, parse.batch[i])) ++counts.files_unchanged;
      continue;
    }
    node_counts[i] = parsed.nodes.size();
    // A name that a later file left as it is also defines stays that file's, as in a run from
    // scratch, where the later file's row replaces this one's.
    std::erase_if(parsed.nodes, [&](const CodeNode& node) {
      return left_to_later_file(held[i], node.fqn.text, parse.batch[i]);
    });
    run.files[parse.batch[i]].parsed_language = parsed.language;
    TW_RETURN_IF_ERROR(write_file_nodes(run, run.files[parse.batch[i]], parsed.nodes, write.bulk));
    counts.nodes += node_counts[i];
    std::vector<CodeNode>().swap(parsed.nodes);  // written: its memory goes back
  }
  for (size_t i = 0; i < count; ++i) {
    ParsedFile& parsed = parse.parsed[i];
    if (parsed.no_tree) continue;
    TW_RETURN_IF_ERROR(store::edges::insert_edges(run.db, run.repo_id, parsed.edges));
    counts.edges += parsed.edges.size();
    ++counts.files_indexed;
    if (!is_changed(run, parse.batch[i])) {
      counts.files_resolved_again.push_back(run.files[parse.batch[i]].rel_path);
    }
    log_file_written(run.files[parse.batch[i]], node_counts[i], parsed.edges.size());
    parsed = ParsedFile{};  // written: its memory goes back before the indexes are built
  }
  return close_write(run, write, counts);
}

}  // namespace tw::index::run
