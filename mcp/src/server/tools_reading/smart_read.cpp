#include "tw/core/repo_path.h"
#include "tw/core/text.h"
#include "tw/core/tokens.h"
#include "tw/index/read_policy.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/parser/skeleton.h"
#include "tw/search/read_language.h"
#include "tw/search/repo_files.h"
#include "tw/store/nodes.h"

#include <fmt/format.h>
#include <vector>

namespace tw::mcp {
namespace {

constexpr uint64_t kDefaultBudget = 8000;

// The node's bytes of `text`, or the whole text when its span does not fit the text or does not
// fall on character boundaries.
std::string_view node_source(std::string_view text, const CodeNode& node) {
  const size_t start = node.span.start_byte;
  const size_t end = node.span.end_byte;
  if (start > end || end > text.size() || text::floor_char_boundary(text, start) != start ||
      text::floor_char_boundary(text, end) != end) {
    return text;
  }
  return text.substr(start, end - start);
}

// Whether one of the query words occurs in the node's name, signature and qualified name.
bool matches(const CodeNode& node, const std::vector<std::string>& words) {
  const std::string haystack =
      text::to_lower(fmt::format("{} {} {}", node.name, node.signature, node.fqn.text));
  for (const std::string& word : words) {
    if (haystack.find(word) != std::string::npos) return true;
  }
  return false;
}

// The lower-cased query split at white space.
std::vector<std::string> query_words(std::string_view query) {
  const std::string lowered = text::to_lower(query);
  std::vector<std::string> words;
  std::string word;
  for (size_t pos = 0; pos < lowered.size();) {
    const size_t start = pos;
    if (!text::is_white_space(text::next_scalar(lowered, pos))) {
      word.append(lowered, start, pos - start);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

struct Reading {
  std::string_view text;
  Language language;
  uint64_t budget;
  std::string out;
  uint64_t used = 0;
};

void append_matched(Reading& reading, const std::vector<const CodeNode*>& matched) {
  reading.out += fmt::format("### Matched Symbols ({} found)\n\n", matched.size());
  for (const CodeNode* node : matched) {
    if (reading.used >= reading.budget) {
      reading.out += "\n_...truncated due to token budget_\n";
      return;
    }
    const std::string_view source = node_source(reading.text, *node);
    const uint64_t tokens = estimate_tokens(source);
    reading.out += fmt::format("#### `{}` ({}, L{}-L{}) ~{} tokens\n```\n{}\n```\n\n",
                               node->fqn.text, to_string(node->kind), node->span.start_row + 1,
                               node->span.end_row + 1, tokens, source);
    reading.used += tokens;
  }
}

void append_others(Reading& reading, const std::vector<const CodeNode*>& others) {
  if (reading.used >= reading.budget) return;
  reading.out += fmt::format("### Other Symbols ({} - skeleton)\n\n", others.size());
  for (const CodeNode* node : others) {
    if (reading.used >= reading.budget) return;
    const std::string skeleton =
        skeleton::symbol_skeleton(node_source(reading.text, *node), reading.language,
                                  SkeletonDetail::Minimal, node->signature);
    reading.out +=
        fmt::format("- `{}` ({}): `{}`\n", node->name, to_string(node->kind), text::trim(skeleton));
    reading.used += estimate_tokens(skeleton);
  }
}

}  // namespace

ToolOutcome tool_smart_read(const ToolContext& ctx, const Json& arguments) {
  const std::string file = args::get_string(arguments, "file").value_or("");
  // The language first: a path without one is never opened (a device, a FIFO, a huge file).
  const std::optional<Language> language = language_from_path(std::string_view(file));
  if (!language) {
    return fail(Error::unsupported_language(fmt::format("Unsupported language: {}", file)));
  }

  // Without the read gate: it is asked below, before the stored nodes are read.
  auto repo = search::RepoFiles::open(ctx.root(), ctx.config().max_file_size);
  if (!repo) return fail(search::read_failure(file, repo.error()));
  auto relative = repo_path::to_stored(repo->root(), file);
  if (!relative) return fail(search::read_failure(file, relative.error()));
  const ReadGate gate = index::read_gate(ctx.root(), ctx.config());
  if (auto skipped = search::skipped_file(gate, file, *relative)) {
    return fail(search::skipped_error(std::move(*skipped)));
  }
  auto text = repo->read_text(*relative);
  if (!text) return fail(search::read_failure(file, text.error()));
  // The stored symbols serve a query alone: the file itself is read whatever the index holds, and
  // without them (an index that cannot be read) it is shown as without a query.
  const std::optional<std::string> query = args::get_string(arguments, "query");
  Result<std::vector<CodeNode>, DbError> nodes = std::vector<CodeNode>();
  if (query) nodes = store::nodes::get_nodes_by_file_path(ctx.db(), ctx.repo_id(), *relative);

  // The language the index parses the file in (a header holding C++, or beside C++, is C++).
  const Language read_language =
      search::read_language(repo->root(), *relative, *text,
                            search::stored_languages(ctx.db(), ctx.repo_id()), gate)
          .value_or(*language);
  Reading reading{*text, read_language,
                  args::get_count(arguments, "max_tokens").value_or(kDefaultBudget),
                  fmt::format("## Smart Read: `{}`\n\n", file)};
  if (query && nodes) {
    const std::vector<std::string> words = query_words(*query);
    std::vector<const CodeNode*> matched;
    std::vector<const CodeNode*> others;
    for (const CodeNode& node : *nodes) (matches(node, words) ? matched : others).push_back(&node);
    if (!matched.empty()) append_matched(reading, matched);
    if (!others.empty()) append_others(reading, others);
  } else {
    const std::string skeleton =
        skeleton::generate_skeleton(*text, read_language, SkeletonDetail::Standard);
    reading.used = estimate_tokens(skeleton);
    reading.out +=
        fmt::format("### File Skeleton (~{} tokens)\n```\n{}\n```\n", reading.used, skeleton);
  }
  if (const uint64_t total = estimate_tokens(*text); total != 0) {
    reading.out += fmt::format("\n---\n**Token reduction**: {}% ({} -> ~{} tokens)\n",
                               reduction_percent(total, reading.used), total, reading.used);
  }
  return std::move(reading.out);
}

}  // namespace tw::mcp
