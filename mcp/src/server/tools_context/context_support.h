// What the context tools share: the ranked search with the configured path hints, the file
// access, related test files, next-step hints and the refill of the delivered set.
#pragma once

#include "tw/core/safe_file.h"
#include "tw/graph/ranking.h"
#include "tw/mcp/jsonrpc.h"
#include "tw/mcp/tool_context.h"
#include "tw/search/repo_files.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::mcp::context_tools {

/// Hybrid search over the server's index with the configured priority and depriority paths as
/// hints; a long text searches for its first terms only. The ranking is kept until the next index
/// run, so a repeated request reads the store once.
std::vector<ranking::ScoredNode> ranked_search(const ToolContext& ctx, std::string_view text,
                                               Intent intent, uint64_t limit);

/// The repository's files under the configured size bound, behind the read gate
/// (`agent_repo_files`).
Result<search::RepoFiles> repo_files(const ToolContext& ctx);

/// The string elements of an array argument, in order; none when it is absent or no array.
std::optional<std::vector<std::string>> string_list(const Json& arguments, std::string_view key);

/// Existing test files beside `source_path` or under `tests/`, as root-relative paths.
std::vector<std::string> find_test_files(std::string_view source_path, const safe_file::Root& root);

/// "\nRelated tests:\n" and one line per path that has test files; empty when none has.
std::string related_tests_block(std::span<const std::string> paths, const safe_file::Root& root);

/// Up to three follow-up tool calls for the intent word, as a "Next steps" block; may be empty.
std::string generate_breadcrumbs(std::string_view intent, std::span<const std::string> fqns,
                                 std::span<const uint32_t> complexities);

/// `generate_breadcrumbs` over the first five ranked results and their stored complexities.
std::string ranked_breadcrumbs(std::string_view intent, std::span<const ranking::ScoredNode> ranked,
                               const SymbolTable& symbols);

/// Appends `block` to an answer when the answer then stays within `budget` tokens past its first
/// line (the one that states the budget); a block that does not fit is left out.
void append_within(std::string& answer, std::string_view block, uint64_t budget);

/// Empties the delivered set and fills it with `items`.
void refill_delivered(const ToolContext& ctx, std::span<const std::string> items);

}  // namespace tw::mcp::context_tools
