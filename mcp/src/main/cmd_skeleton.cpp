#include "tw/core/config.h"
#include "tw/core/repo_path.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/core/tokens.h"
#include "tw/core/try.h"
#include "tw/index/read_policy.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/parser/skeleton.h"
#include "tw/parser/source_language.h"
#include "tw/search/repo_files.h"

#include <cstdio>
#include <fmt/format.h>

namespace tw::cli {

namespace {

// A file to show, with what the files beside it say of its language.
struct Source {
  std::string text;
  /// Whether the files beside it make a ".h" file C++, as the index decides it.
  bool cpp_beside = false;
};

// The file's text, read as the server's tools read a file an agent names: a relative path below
// the root, an absolute one only inside it; a path leading out, a secret or ignored file and one
// over the configured size are refused with the reason, before anything is read. A failed read
// names the file.
Result<Source> read_source(const std::filesystem::path& root, const Config& config,
                           std::string_view file) {
  // The gate is asked here, for the file and the names beside it, as the reading tools ask it.
  auto files = search::RepoFiles::open(root, config.max_file_size);
  if (!files) return fail(search::read_failure(file, files.error()));
  auto rel = repo_path::to_stored(files->root(), file);
  if (!rel) return fail(search::read_failure(file, rel.error()));
  const ReadGate gate = index::read_gate(root, config);
  if (auto skipped = search::skipped_file(gate, file, *rel)) {
    return fail(search::skipped_error(std::move(*skipped)));
  }
  auto text = files->read_text(*rel);
  if (!text) return fail(search::read_failure(file, text.error()));
  return Source{std::move(*text), search::cpp_beside(files->root(), *rel, gate)};
}

}  // namespace

CommandResult cmd_skeleton(const CommandArgs& args) {
  const std::string file_arg = positional_arguments(*args.args)[2];
  const std::filesystem::path file_path(file_arg);
  const std::filesystem::path path =
      file_path.is_absolute() ? file_path : std::filesystem::path(args.root) / file_path;
  const Config config = Config::load(args.root);
  auto source = read_source(args.root, config, file_arg);
  if (!source) return fail(from_error(source.error()));
  // The language the index parses the file in (a header holding C++ is C++).
  const auto language = languages::source_language(path.native(), source->text, source->cpp_beside);
  if (!language) return fail(from_error(Error::unsupported_language(file_arg)));
  // `--detail` wins over the configured level.
  const std::optional<std::string> flag = get_flag(*args.args, "--detail");
  const SkeletonDetail detail =
      flag ? parse_skeleton_detail(*flag).value_or(SkeletonDetail::Standard)
           : config.skeleton_detail;
  const std::string skeleton = skeleton::generate_skeleton(source->text, *language, detail);
  // The skeleton quotes the file: its control characters are shown, not sent to the terminal.
  TW_RETURN_IF_ERROR(
      report::print(text::visible_controls(skeleton, text::LineBreaks::Keep) + "\n"));
  std::fprintf(stderr, "--- Reduction: %u%% (%zu -> %zu chars)\n",
               reduction_percent(source->text.size(), skeleton.size()), source->text.size(),
               skeleton.size());
  return {};
}

}  // namespace tw::cli
