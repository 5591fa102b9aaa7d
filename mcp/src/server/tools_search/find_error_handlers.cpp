#include "tw/core/try.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"
#include "tw/search/capsule.h"
#include "tw/search/repo_files.h"

#include "shared/agent_files.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace tw::mcp {
namespace {

// Plain case-sensitive substrings, in the order they are listed.
constexpr std::array<std::string_view, 12> kErrorPatterns = {
    "try",      "catch",   ".catch(", "throw ",        "raise ", "except ",
    "unwrap()", "expect(", "Result<", "if err != nil", "panic!", "Error(",
};

// The symbols whose error handling is looked for, in table order.
std::vector<const Symbol*> candidates(const SymbolTable& symbols, const CodeGraph& graph,
                                      const std::string& fqn, std::string_view scope) {
  std::vector<const Symbol*> picked;
  const std::span<const Symbol> all = symbols.symbols();
  if (scope == "file") {
    const Symbol* target = symbols.find(fqn);
    if (target == nullptr) return picked;
    for (const uint32_t position : symbols.in_file(target->file_path)) {
      picked.push_back(&all[position]);
    }
  } else if (scope == "callers") {
    std::vector<uint32_t> positions;
    for (const FQN& source : graph.incoming(fqn)) {
      if (const Symbol* caller = symbols.find(source.text)) {
        positions.push_back(static_cast<uint32_t>(caller - all.data()));
      }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (const uint32_t position : positions) picked.push_back(&all[position]);
  } else {
    for (const Symbol& symbol : all) picked.push_back(&symbol);
  }
  return picked;
}

// Each file's text read once per call; none for a file that cannot be read.
class FileTexts {
 public:
  explicit FileTexts(std::optional<search::RepoFiles> files) : files_(std::move(files)) {}

  // The symbol's source: its span of its file's text (the whole text when the span does not fit
  // it), or its signature when the file cannot be read.
  std::string_view source(const Symbol& symbol) {
    auto [entry, inserted] = texts_.try_emplace(symbol.file_path);
    if (inserted && files_) {
      auto text = files_->read_text(symbol.file_path);
      if (text) entry->second = std::move(*text);
    }
    if (!entry->second) return symbol.signature;
    return capsule::checked_span(symbol.span.start_byte, symbol.span.end_byte, *entry->second)
        .value_or(*entry->second);
  }

 private:
  std::optional<search::RepoFiles> files_;
  // By the table's own path texts, which outlive the call.
  std::unordered_map<std::string_view, std::optional<std::string>> texts_;
};

}  // namespace

ToolOutcome tool_find_error_handlers(const ToolContext& ctx, const Json& arguments) {
  const std::string symbol = args::get_string(arguments, "symbol").value_or("");
  const std::string scope = args::get_string(arguments, "scope").value_or("callers");
  TW_TRY(fqn, ctx.resolve_symbol(symbol));

  auto opened = agent_repo_files(ctx.root(), ctx.config());
  FileTexts texts(opened ? std::optional<search::RepoFiles>(std::move(*opened)) : std::nullopt);
  std::string out = fmt::format("## Error Handlers Related to `{}`\n\nScope: {}\n\n", fqn, scope);
  size_t qualifying = 0;
  for (const Symbol* node : candidates(ctx.symbols(), ctx.graph(), fqn, scope)) {
    const std::string_view source = texts.source(*node);
    std::string found;
    for (std::string_view pattern : kErrorPatterns) {
      if (source.find(pattern) == std::string_view::npos) continue;
      if (!found.empty()) found += ", ";
      found += fmt::format("`{}`", pattern);
    }
    if (found.empty()) continue;
    ++qualifying;
    out += fmt::format("### `{}` ({}:L{})\n", node->fqn, node->file_path, node->span.start_row + 1);
    out += fmt::format("Patterns: {}\n\n", found);
  }
  if (qualifying > 0) {
    out += fmt::format("\n**{} functions with error handling found.**\n", qualifying);
  } else {
    out += "_No error handling patterns found in scope._\n";
  }
  return out;
}

}  // namespace tw::mcp
