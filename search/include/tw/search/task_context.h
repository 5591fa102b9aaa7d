// The task context: whole files for a task (the files to edit, skeletons of the files they
// depend on, a list of other files holding ranked symbols) within a budget split by intent, and
// how many symbols a change may affect; with its compact and Markdown renderings. Built on the
// caller's thread; keeps no state between calls.
#pragma once

#include "tw/core/types.h"
#include "tw/graph/graph.h"
#include "tw/graph/ranking.h"
#include "tw/graph/symbol_table.h"
#include "tw/search/repo_files.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tw::capsule {

/// How a target file is shown: whole, as its standard skeleton, whole when short and else as its
/// skeleton with the key functions, or as its semantic skeleton (one line per symbol).
enum class TaskContextMode { Full, Skeleton, Smart, Semantic };

struct FileContext {
  /// Root-relative, in the stored form.
  std::string path;
  std::string content;
  /// "full", "skeleton", "smart" or "semantic".
  std::string detail;
  /// Names of the file's exported symbols, in store order.
  std::vector<std::string> key_symbols;
  uint64_t tokens = 0;
  friend bool operator==(const FileContext&, const FileContext&) = default;
};

struct FileSummary {
  std::string path;
  std::vector<std::string> exports;
  /// Always "peripheral".
  std::string role;
  uint64_t symbol_count = 0;
  friend bool operator==(const FileSummary&, const FileSummary&) = default;
};

struct TaskContext {
  /// The intent's lowercase word.
  std::string intent;
  std::vector<FileContext> target_files;
  std::vector<FileContext> dependency_files;
  /// At most 10.
  std::vector<FileSummary> peripheral_files;
  std::optional<std::string> impact;
  /// What the shown parts cost: target, dependency and peripheral files and the impact line.
  uint64_t total_tokens = 0;
  uint64_t budget = 0;
  /// Files to modify that were refused (outside the root, not regular, too large).
  std::vector<search::SkippedFile> skipped;

  std::string to_compact() const;
  std::string to_markdown() const;
  /// Target paths, then dependency paths.
  std::vector<std::string> all_file_paths() const;
};

/// Makes the standard skeleton of a file from its root-relative path, text and language.
using SkeletonMaker =
    std::function<std::string(std::string_view path, const std::string& text, Language language)>;

struct TaskContextRequest {
  /// Not consulted: the intent and the ranking carry what the selection needs.
  std::string_view task;
  Intent intent = Intent::Explore;
  /// Paths the caller names (any form: normalised, deduplicated, first occurrence kept).
  std::span<const std::string> files_to_modify;
  /// The hybrid search's ranking.
  std::span<const ranking::ScoredNode> ranked;
  uint64_t budget = 0;
  TaskContextMode mode = TaskContextMode::Smart;
  /// The language the index stored each file in (`search::read_language`); empty without an
  /// index.
  search::IndexedLanguage indexed = {};
};

/// `make_skeleton` makes the standard skeletons (a caller may reuse those it keeps);
/// `skeleton::generate_skeleton` when empty.
TaskContext build_task_context(const TaskContextRequest& request, const SymbolTable& symbols,
                               const CodeGraph& graph, const search::RepoFiles& files,
                               const SkeletonMaker& make_skeleton = {});

/// Where a shown file stands: among the targets or the dependencies.
enum class FileRole { Target, Dependency };

/// The tokens a shown part costs: the larger of its compact and Markdown renderings, headings
/// included, with its section's heading when it `opens_section`. Never 0.
uint64_t file_cost(const FileContext& file, FileRole role, bool opens_section);

/// `file_cost` when it is at most `room`, none otherwise; a content whose own tokens exceed
/// `room` is not rendered to tell (a repository may hold files and symbols of many megabytes).
std::optional<uint64_t> file_cost_within(const FileContext& file, FileRole role, bool opens_section,
                                         uint64_t room);
uint64_t peripheral_cost(const FileSummary& file, bool opens_section);
uint64_t impact_cost(std::string_view impact);

}  // namespace tw::capsule
