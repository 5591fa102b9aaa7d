#include "tw/core/config.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"
#include "tw/parser/skeleton.h"

#include "server/agent_path.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace tw::cli {

namespace {

// The largest file the index run may be configured to read.
constexpr uint64_t kMaxSourceBytes = 100000000;

// Exactly "minimal", "detailed" or "semantic"; every other text means standard.
SkeletonDetail detail_from_text(std::string_view text) {
  if (text == "minimal") return SkeletonDetail::Minimal;
  if (text == "detailed") return SkeletonDetail::Detailed;
  if (text == "semantic") return SkeletonDetail::Semantic;
  return SkeletonDetail::Standard;
}

// A read failure naming the file as typed, as the tools name it: "Failed to read {}: {}".
Error read_failure(const std::filesystem::path& file, Error error) {
  error.message = fmt::format("Failed to read {}: {}", file.native(), error.message);
  return error;
}

// The file's text: a relative path, or an absolute one inside the root, is read below the root (a
// link leading out is refused) when the index may read it; an absolute path outside it, which the
// person typed, is read as named. Either way only a regular file, and at most the largest source
// size. A failed read names the file.
Result<std::string> read_source(const std::filesystem::path& root, const Config& config,
                                const std::filesystem::path& file) {
  auto dir = safe_file::Root::open(root);
  if (!dir) return fail(read_failure(file, dir.error()));
  Result<std::string> rel = mcp::agent_relative_path(*dir, file.native());
  if (!rel && file.is_absolute() && rel.error().message == safe_file::kOutsideRoot) {
    auto text = safe_file::read_named_text(file, kMaxSourceBytes);
    if (!text) return fail(read_failure(file, text.error()));
    return text;
  }
  if (!rel) return fail(read_failure(file, rel.error()));
  // A file inside the repository is read only when the index may read it.
  if (auto reason = mcp::read_gate(root, config)(*rel)) {
    return fail(
        Error{ErrorKind::Io, fmt::format("Skipped {}: {}", file.native(), *reason), EACCES});
  }
  auto text = safe_file::read_text(*dir, *rel, kMaxSourceBytes);
  if (!text) return fail(read_failure(file, text.error()));
  return text;
}

}  // namespace

uint32_t reduction_percent(size_t source_length, size_t skeleton_length) {
  const double percent =
      (1.0 - static_cast<double>(skeleton_length) / static_cast<double>(source_length)) * 100.0;
  if (std::isnan(percent) || percent <= 0.0) return 0;
  return static_cast<uint32_t>(percent);
}

CommandResult cmd_skeleton(const CommandArgs& args) {
  const std::string file_arg = positional_arguments(*args.args)[2];
  const std::filesystem::path file_path(file_arg);
  const std::filesystem::path path =
      file_path.is_absolute() ? file_path : std::filesystem::path(args.root) / file_path;
  const Config config = Config::load(args.root);
  auto source = read_source(args.root, config, file_path);
  if (!source) return fail(from_error(source.error()));
  const auto language = language_from_path(path);
  if (!language) return fail(from_error(Error::unsupported_language(file_arg)));
  // `--detail` wins over the configured level.
  const std::optional<std::string> flag = get_flag(*args.args, "--detail");
  const SkeletonDetail detail = flag ? detail_from_text(*flag) : config.skeleton_detail;
  const std::string skeleton = skeleton::generate_skeleton(*source, *language, detail);
  // The skeleton quotes the file: its control characters are shown, not sent to the terminal.
  TW_RETURN_IF_ERROR(
      report::print(text::visible_controls(skeleton, text::LineBreaks::Keep) + "\n"));
  std::fprintf(stderr, "--- Reduction: %u%% (%zu -> %zu chars)\n",
               reduction_percent(source->size(), skeleton.size()), source->size(), skeleton.size());
  return {};
}

}  // namespace tw::cli
