#include "tw/core/hash.h"
#include "tw/core/repo_path.h"
#include "tw/core/safe_file.h"
#include "tw/core/tokens.h"
#include "tw/index/read_policy.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/parser/skeleton.h"
#include "tw/search/read_language.h"
#include "tw/search/repo_files.h"

#include <fmt/format.h>
#include <map>
#include <tbb/parallel_for.h>
#include <vector>

namespace tw::mcp {
namespace {

// More entries than this empty the cache after a call.
constexpr size_t kMaxCachedSkeletons = 500;

// One distinct file of a call: its skeleton (from the cache or made in this call) and its size.
struct FileSkeleton {
  std::string relative;
  safe_file::FileStatus status;
  std::string text;
  Language language = Language::TypeScript;
  std::string source_hash;
  std::string skeleton;
  bool from_cache = false;
};

// What one call reads through: the repository (without the gate), the gate, and the cache.
struct SkeletonSource {
  const ToolContext& ctx;
  const search::RepoFiles& repo;
  const ReadGate& gate;
  SkeletonDetail detail;
};

// The file at a path the agent gave, with its skeleton when the cache holds it and its text
// otherwise; the reason when it cannot be read (no language, outside the root, refused by the
// gate, missing, over the size bound).
Result<FileSkeleton> prepare_file(const SkeletonSource& source, const std::string& path) {
  // The language first: a path without one is never opened.
  const std::optional<Language> language = language_from_path(std::string_view(path));
  if (!language) {
    return fail(Error::unsupported_language(fmt::format("Unsupported language: {}", path)));
  }
  const safe_file::Root& root = source.repo.root();
  auto relative = repo_path::to_stored(root, path);
  if (!relative) return fail(search::read_failure(path, relative.error()));
  if (auto skipped = search::skipped_file(source.gate, path, *relative)) {
    return fail(search::skipped_error(std::move(*skipped)));
  }
  auto status = safe_file::status(root, *relative);
  if (!status) return fail(search::read_failure(path, status.error()));
  FileSkeleton file{*relative, *status, {}, *language, {}, {}, false};
  const auto cached = source.ctx.skeleton_cache().find({*relative, source.detail});
  if (cached != source.ctx.skeleton_cache().end() && cached->second.file == *status) {
    file.skeleton = cached->second.text;
    file.from_cache = true;
    return file;
  }
  auto text = source.repo.read_text(*relative);
  if (!text) return fail(search::read_failure(path, text.error()));
  // The language the index parses the file in (a header holding C++, or beside C++, is C++).
  file.language = search::read_language(
                      root, *relative, *text,
                      search::stored_languages(source.ctx.db(), source.ctx.repo_id()), source.gate)
                      .value_or(*language);
  file.text = std::move(*text);
  return file;
}

// Where a path of the call is answered: the distinct file it names, or why it cannot be read.
struct Shown {
  std::optional<size_t> file;
  std::string failure;
};

}  // namespace

ToolOutcome tool_get_skeleton(const ToolContext& ctx, const Json& arguments) {
  const Json& files = args::get_list(arguments, "files");
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const Json& file : files) {
    if (!file.is_string()) return fail(Error::invalid_argument("Invalid file path"));
    paths.push_back(file.get<std::string>());
  }
  if (paths.empty()) return std::string();
  const std::optional<std::string> asked = args::get_string(arguments, "detail");
  const SkeletonDetail detail =
      asked ? parse_skeleton_detail(*asked).value_or(SkeletonDetail::Standard)
            : ctx.config().skeleton_detail;

  // Without the read gate: it is asked for each distinct path, before the file is looked at.
  auto repo = search::RepoFiles::open(ctx.root(), ctx.config().max_file_size);
  if (!repo) return fail(search::read_failure(paths.front(), repo.error()));
  const ReadGate gate = index::read_gate(ctx.root(), ctx.config());
  const SkeletonSource source{ctx, *repo, gate, detail};

  // Each distinct path is read and rendered once, however often the call repeats it. A path that
  // cannot be read is named with its reason; the others are answered.
  std::map<std::string, Shown> seen;
  std::vector<FileSkeleton> distinct;
  std::vector<Shown> shown;
  shown.reserve(paths.size());
  // Every reason, in the order of the call, under the kind of the first.
  std::optional<Error> failures;
  for (const std::string& path : paths) {
    if (auto earlier = seen.find(path); earlier != seen.end()) {
      shown.push_back(earlier->second);
      continue;
    }
    Result<FileSkeleton> file = prepare_file(source, path);
    Shown entry;
    if (file) {
      entry.file = distinct.size();
      distinct.push_back(std::move(*file));
    } else {
      entry.failure = file.error().message;
      if (failures) {
        failures->message += "\n" + entry.failure;
      } else {
        failures = std::move(file).error();
      }
    }
    seen.emplace(path, entry);
    shown.push_back(std::move(entry));
  }
  // Nothing readable: the call fails with every reason, in the order of the call.
  // The first path is new: it is either read or among the failures.
  if (distinct.empty()) return fail(std::move(*failures));

  // Workers read their own file's text and write only its skeleton.
  tbb::parallel_for(size_t{0}, distinct.size(), [&distinct, detail](size_t i) {
    FileSkeleton& file = distinct[i];
    if (!file.from_cache) {
      file.skeleton = skeleton::generate_skeleton(file.text, file.language, detail);
      file.source_hash = blake3_hex(file.text);
      file.text = std::string();
    }
  });
  for (const FileSkeleton& file : distinct) {
    if (!file.from_cache) {
      ctx.skeleton_cache().insert_or_assign(
          {file.relative, detail}, CachedSkeleton{file.status, file.source_hash, file.skeleton});
    }
  }

  std::string out;
  uint64_t source_total = 0;
  uint64_t skeleton_total = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!shown[i].file) {
      out += shown[i].failure + "\n\n";
      continue;
    }
    const FileSkeleton& file = distinct[*shown[i].file];
    out += fmt::format("## `{}`\n```\n{}\n```\n\n", paths[i], file.skeleton);
    source_total += file.status.size;
    skeleton_total += file.skeleton.size();
  }
  if (source_total > 0) {
    out +=
        fmt::format("---\n**Token reduction**: {}% ({} -> {} chars)\n",
                    reduction_percent(source_total, skeleton_total), source_total, skeleton_total);
  }
  if (ctx.skeleton_cache().size() > kMaxCachedSkeletons) ctx.skeleton_cache().clear();
  return out;
}

std::string ToolContext::standard_skeleton(std::string_view path, const std::string& text,
                                           Language language) const {
  std::string source_hash = blake3_hex(text);
  std::pair<std::string, SkeletonDetail> key(path, SkeletonDetail::Standard);
  if (const auto kept = skeleton_cache().find(key);
      kept != skeleton_cache().end() && kept->second.source_hash == source_hash) {
    return kept->second.text;
  }
  std::string skeleton = skeleton::generate_skeleton(text, language, SkeletonDetail::Standard);
  if (skeleton_cache().size() >= kMaxCachedSkeletons) skeleton_cache().clear();
  skeleton_cache().insert_or_assign(std::move(key),
                                    CachedSkeleton{std::nullopt, std::move(source_hash), skeleton});
  return skeleton;
}

}  // namespace tw::mcp
