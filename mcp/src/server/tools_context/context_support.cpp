/*
 * Shared helpers for the context tools: a cached ranked search, list arguments, test-file probing,
 * next-step hint blocks and budget-checked appends. ranked_search strips intent words, and trace
 * filler when a debug text resolves to trace locations, from the text. It then reuses a ranking
 * kept in ctx.rankings() under the query, intent and limit, or gathers and ranks store hits
 * itself. ranked_breadcrumbs feeds the first five results into generate_breadcrumbs,
 * related_tests_block is built on find_test_files, and append_within decides whether each finished
 * block still fits the answer's token budget.
 */
#include "context_support.h"

#include "tw/core/tokens.h"
#include "tw/mcp/arguments.h"
#include "tw/search/error_trace.h"
#include "tw/search/hybrid.h"
#include "tw/search/intent.h"

#include "shared/agent_files.h"

#include <algorithm>
#include <fmt/format.h>

namespace tw::mcp::context_tools {

std::vector<ranking::ScoredNode> ranked_search(const ToolContext& ctx, std::string_view text,
                                               Intent intent, uint64_t limit) {
  // A task is searched for the code it names, not for the action it asks for; a trace for what it
  // names, not for the words that frame its lines. Words such as "traceback" or "line" are
  // framing only where the text holds a trace's file:line references.
  std::string subject = intent::without_intent_words(text);
  // Filler is removed only when the text resolves to at least one location against the symbols;
  // otherwise words such as "line" stay as search terms.
  if (intent == Intent::Debug && !error_trace::resolve_locations(subject, ctx.symbols()).empty()) {
    subject = error_trace::without_trace_filler(subject);
  }
  // The key holds the derived full-text query rather than the raw text, so two texts that reduce
  // to the same query share one kept ranking; a different intent or limit ranks again.
  RankingKey key{error_trace::full_text_query(subject), intent, limit};
  // A kept ranking is returned as a copy and the store is not searched.
  if (const std::vector<ranking::ScoredNode>* kept = ctx.rankings().find(key)) return *kept;
  const Config& config = ctx.config();
  const hybrid::SearchRequest request{
      key.query, intent, ctx.repo_id(), limit, config.priority_paths, config.depriority_paths};
  // The same query and limit feed both the store search and the cache key.
  const hybrid::StoreHits hits = hybrid::gather_hits(ctx.db(), key.query, ctx.repo_id(), limit);
  std::vector<ranking::ScoredNode> ranked = hybrid::rank_hits(hits, ctx.graph(), request);
  // A failed store search gives fewer hits than the index holds: it is not kept.
  if (!hits.store_error) ctx.rankings().keep(std::move(key), ranked);
  return ranked;
}

Result<search::RepoFiles> repo_files(const ToolContext& ctx) {
  return agent_repo_files(ctx.root(), ctx.config());
}

// Unlike args::get_string_list, this tells a missing or non-array member (nullopt) apart from an
// array without strings (empty list); for example ["a", 1, "b"] gives {"a", "b"}.
std::optional<std::vector<std::string>> string_list(const Json& arguments, std::string_view key) {
  const Json* value = args::member(arguments, key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const Json& element : *value) {
    if (element.is_string()) items.push_back(element.get<std::string>());
  }
  return items;
}

namespace {

// The file name without its last extension; a leading dot starts no extension (".env").
std::string_view file_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  // "a.test.ts" gives "a.test", ".env" stays ".env" and "Makefile" stays "Makefile".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Each "{}" takes the source file's stem, so "parser" yields "parser.test.ts", "test_parser.py"
// and so on; every pattern is tried whatever the source's language.
constexpr std::array<std::string_view, 12> kTestNames = {
    "{}.test.ts",           "{}.spec.ts",
    "{}.test.tsx",          "{}.test.js",
    "__tests__/{}.test.ts", "__tests__/{}.test.tsx",
    "{}Tests.cs",           "{}Test.cs",
    "test_{}.py",           "{}_test.py",
    "{}_test.go",           "{}Test.java",
};

}  // namespace

std::vector<std::string> find_test_files(std::string_view source_path,
                                         const safe_file::Root& root) {
  // For "src/a/parser.ts" the parent is "src/a", the name "parser.ts" and the stem "parser"; a
  // root-level "main.go" has an empty parent.
  const size_t slash = source_path.rfind('/');
  const std::string_view parent =
      slash == std::string_view::npos ? std::string_view() : source_path.substr(0, slash);
  const std::string_view name =
      slash == std::string_view::npos ? source_path : source_path.substr(slash + 1);
  const std::string_view stem = file_stem(name);
  // An empty directory adds no leading slash, so a root-level file's mirror under tests/ is joined
  // as "tests/<name>".
  const auto joined = [](std::string_view dir, std::string_view file) {
    return dir.empty() ? std::string(file) : fmt::format("{}/{}", dir, file);
  };
  std::vector<std::string> found;
  for (const std::string_view pattern : kTestNames) {
    const std::string test_name = fmt::format(fmt::runtime(pattern), stem);
    // Each pattern gives two probes, beside the source and mirrored under tests/ (for example
    // "src/a/test_parser.py" and "tests/src/a/test_parser.py"), so results come in pattern order
    // with the sibling first.
    for (std::string candidate :
         {joined(parent, test_name), joined(joined("tests", parent), test_name)}) {
      // Probed through the file access: a path leading out of the root counts as absent.
      if (safe_file::resolve(root, candidate) && safe_file::exists_no_follow(root, candidate)) {
        found.push_back(std::move(candidate));
      }
    }
  }
  return found;
}

std::string related_tests_block(std::span<const std::string> paths, const safe_file::Root& root) {
  std::string lines;
  for (const std::string& path : paths) {
    const std::vector<std::string> tests = find_test_files(path, root);
    if (!tests.empty()) lines += fmt::format("Tests for {}: {}\n", path, fmt::join(tests, ", "));
  }
  // The heading is added only when some path had tests, so an empty result lets append_within skip
  // the block.
  return lines.empty() ? lines : "\nRelated tests:\n" + lines;
}

std::string generate_breadcrumbs(std::string_view intent, std::span<const std::string> fqns,
                                 std::span<const uint32_t> complexities) {
  // Only the first name is used, cut after its last "::": "a::b::Parser" becomes "Parser", and a
  // name without "::" stays whole.
  std::string_view short_name;
  if (!fqns.empty()) {
    short_name = fqns.front();
    if (const size_t colons = short_name.rfind("::"); colons != std::string_view::npos) {
      short_name.remove_prefix(colons + 2);
    }
  }
  std::vector<std::string> hints;
  // Intent is matched as a word; an unknown word gets no intent hints, leaving at most the
  // complexity hint.
  if (intent == "debug") {
    if (!fqns.empty()) {
      hints.push_back(
          fmt::format("navigate action=\"deps\" symbol=\"{}\" — trace callers", short_name));
    }
    hints.emplace_back("search query=\"error handling\" — find error patterns");
  } else if (intent == "modify") {
    if (!fqns.empty()) {
      hints.push_back(
          fmt::format("navigate action=\"impact\" symbol=\"{}\" — check blast radius", short_name));
    }
  } else if (intent == "review") {
    hints.emplace_back("navigate action=\"smells\" — check for code smells");
  } else if (intent == "explore") {
    hints.emplace_back("navigate action=\"architecture\" — see full project structure");
    hints.emplace_back("navigate action=\"onboard\" — get learning path");
  } else if (intent == "refactor") {
    hints.emplace_back("navigate action=\"smells\" — find code smells in this area");
    if (!fqns.empty()) {
      hints.push_back(
          fmt::format("navigate action=\"impact\" symbol=\"{}\" — check blast radius", short_name));
    }
  }
  // A complexity of 16 or more anywhere in the list adds the hint; 15 does not.
  if (std::any_of(complexities.begin(), complexities.end(),
                  [](uint32_t complexity) { return complexity > 15; })) {
    hints.emplace_back("High complexity detected — consider splitting");
  }
  // At most three hints survive, in the order added.
  if (hints.size() > 3) hints.resize(3);
  if (hints.empty()) return {};
  std::string block = "\n---\nNext steps:\n";
  for (const std::string& hint : hints) block += fmt::format("- {}\n", hint);
  return block;
}

std::string ranked_breadcrumbs(std::string_view intent, std::span<const ranking::ScoredNode> ranked,
                               const SymbolTable& symbols) {
  std::vector<std::string> fqns;
  std::vector<uint32_t> complexities;
  // A result whose name is not in the symbol table adds its name but no complexity, so the two
  // lists need not line up by index.
  for (const ranking::ScoredNode& result : ranked.first(std::min<size_t>(ranked.size(), 5))) {
    fqns.push_back(result.fqn.text);
    if (const Symbol* symbol = symbols.find(result.fqn.text)) {
      complexities.push_back(symbol->complexity);
    }
  }
  return generate_breadcrumbs(intent, fqns, complexities);
}

void append_within(std::string& answer, std::string_view block, uint64_t budget) {
  if (block.empty()) return;
  // Only the text after the first blank line counts, so the heading above it is free; with no
  // blank line the whole answer counts.
  const size_t first_line = answer.find("\n\n");
  const size_t body = first_line == std::string::npos ? 0 : first_line + 2;
  const uint64_t tokens =
      estimate_tokens(std::string_view(answer).substr(body)) + estimate_tokens(block);
  // A block goes in whole or not at all, and each appended block raises the count for later calls,
  // so earlier appends take priority.
  if (tokens <= budget) answer += block;
}

void refill_delivered(const ToolContext& ctx, std::span<const std::string> items) {
  // The previous set is replaced, not extended; duplicate items collapse into one entry.
  ctx.set_delivered(std::set<std::string>(items.begin(), items.end()));
}

}  // namespace tw::mcp::context_tools
