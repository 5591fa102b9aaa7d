// A run that nothing stored refers to (no stored file, so no stored symbol to seed the parse,
// and every file changed) parses and writes at once: each file's row and nodes go in while later
// files are still parsed, then each file's edges. The rows equal those of a parse followed by a
// write, since every node write (and delete) comes before any edge write.
#include "tw/core/log.h"
#include "tw/core/try.h"
#include "tw/store/edges.h"

#include "header_folders.h"
#include "run_log.h"
#include "write_step.h"
#include "write_txn.h"

#include <optional>

namespace tw::index::run {
namespace {

// A load into empty tables writes the full-text index on the way, every this many nodes, while
// the workers still parse: the writer waits on them then, and the finish has that much less to do.
constexpr size_t kTextBatchNodes = 32768;

// Takes the parse run's results and writes them as they come. The stream calls it one file at a
// time, in walk order, from one thread of the pool or another.
struct StreamWriter {
  RunState& run;
  bool bulk;
  IndexStats counts = {};
  size_t nodes_without_text = 0;
  std::vector<size_t> node_counts = std::vector<size_t>(run.files.size(), 0);
  /// Files that could not be read again for their parse: they are left out like a file that
  /// could not be read at all, their warning logged in turn (each element of both is written by
  /// the worker reading that file).
  std::vector<char> unread = std::vector<char>(run.files.size(), 0);
  std::vector<std::string> warnings = std::vector<std::string>(run.files.size());
  /// Files whose parse gave no tree: named by the parser and counted as skipped, written without
  /// nodes.
  std::vector<char> no_tree = std::vector<char>(run.files.size(), 0);
  std::optional<DbError> error = {};

  bool take_nodes(size_t i, std::vector<CodeNode>& nodes) {
    log_read_warning(warnings[i]);
    if (unread[i]) return true;
    if (no_tree[i]) {
      ++counts.files_skipped;
      if (auto r = write_without_tree(run, run.files[i], bulk); !r) {
        error = std::move(r).error();
        return false;
      }
      return true;
    }
    apply_layer(run.layers, run.files[i].rel_path, nodes);
    if (auto r = write_file_nodes(run, run.files[i], nodes, bulk); !r) {
      error = std::move(r).error();
      return false;
    }
    node_counts[i] = nodes.size();
    counts.nodes += nodes.size();
    nodes_without_text += nodes.size();
    if (bulk && nodes_without_text >= kTextBatchNodes) {
      nodes_without_text = 0;
      if (auto r = run.db.index_bulk_text(); !r) {
        error = std::move(r).error();
        return false;
      }
    }
    return true;
  }

  bool take_edges(size_t i, std::vector<CodeEdge>& edges) {
    if (unread[i] || no_tree[i]) return true;
    if (auto r = store::edges::insert_edges(run.db, run.repo_id, edges); !r) {
      error = std::move(r).error();
      return false;
    }
    counts.edges += edges.size();
    ++counts.files_indexed;
    log_file_written(run.files[i], node_counts[i], edges.size());
    return true;
  }
};

}  // namespace

Result<bool, DbError> stream_step(RunState& run, Parser parser) {
  const Clock::time_point started = Clock::now();
  TW_TRY(write, open_write(run));
  std::vector<SourceFile> sources;
  sources.reserve(run.files.size());
  for (FileToIndex& file : run.files) {
    sources.push_back({file.rel_path, std::move(file.content), fqn_stem(file.rel_path),
                       cpp_beside(run.found.cpp_header_folders, file.rel_path)});
  }
  StreamWriter writer{run, write.bulk};
  const auto read_again = [&](size_t i) {
    return read_for_parse(run.found, run.files[i], writer.unread[i], writer.warnings[i]);
  };
  Result<bool> parsed = parser.parse_streamed(
      sources, {read_again,
                [&](size_t i, std::vector<CodeNode>& nodes) { return writer.take_nodes(i, nodes); },
                [&](size_t i, std::vector<CodeEdge>& edges) { return writer.take_edges(i, edges); },
                [&](size_t i) { writer.no_tree[i] = 1; },
                [&](size_t i, Language language) { run.files[i].parsed_language = language; }});
  if (writer.error) return fail(std::move(*writer.error));
  if (!parsed) {
    log::warn(kTarget, "Parse error: {}", to_string(parsed.error()));
    TW_RETURN_IF_ERROR(write.transaction.rollback());
    return false;
  }
  log::info(kTarget, "Phase 4 (parse): {}ms, {} files parsed", elapsed_ms(started),
            run.files.size());
  TW_RETURN_IF_ERROR(close_write(run, write, writer.counts));
  log::info(kTarget, "Phase 5 (db insert): {}ms", elapsed_ms(started));
  return true;
}

}  // namespace tw::index::run
