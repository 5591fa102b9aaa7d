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
#include "tw/search/read_language.h"
#include "tw/search/repo_files.h"

#include "open_index.h"

#include <cstdio>
#include <fmt/format.h>

namespace tw::cli {

namespace {

// A file to show, in the language the index parses it in.
struct Source {
  std::string text;
  std::optional<Language> language;
};

// The language of the row of `rel` in the index of `root`, when there is an index that can be
// read: opened only for a header, the one file whose language its row decides.
std::optional<Language> indexed_language(const std::string& root, std::string_view rel) {
  auto opened = open_existing_index(root);
  if (!opened || !*opened) return std::nullopt;
  return search::stored_languages((*opened)->db, (*opened)->repo_id)(rel);
}

// The file's text, read as the server's tools read a file an agent names: a relative path below
// the root, an absolute one only inside it; a path leading out, a secret or ignored file and one
// over the configured size are refused with the reason, before anything is read. A failed read
// names the file.
Result<Source> read_source(const std::string& root, const Config& config, std::string_view file) {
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
  const search::IndexedLanguage indexed = [&root](std::string_view path) {
    return indexed_language(root, path);
  };
  std::optional<Language> language =
      search::read_language(files->root(), *rel, *text, indexed, gate);
  return Source{std::move(*text), language};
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
  // A path of no language fails though its stored form has one ("a.h/" reads "a.h").
  const std::optional<Language> language =
      language_from_path(path) ? source->language : std::nullopt;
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
