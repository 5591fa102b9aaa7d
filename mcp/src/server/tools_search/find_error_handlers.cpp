#include "tw/mcp/arguments.h"
#include "tw/mcp/server.h"
#include "tw/search/capsule.h"
#include "tw/search/repo_files.h"

#include "server/agent_path.h"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tw::mcp {
namespace {

// Plain case-sensitive substrings, in the order they are listed.
constexpr std::array<std::string_view, 12> kErrorPatterns = {
    "try",      "catch",   ".catch(", "throw ",        "raise ", "except ",
    "unwrap()", "expect(", "Result<", "if err != nil", "panic!", "Error(",
};

// The nodes whose error handling is looked for, in store order.
std::vector<const CodeNode*> candidates(const NodeList& nodes, const CodeGraph& graph,
                                        const std::string& fqn, std::string_view scope) {
  std::vector<const CodeNode*> picked;
  if (scope == "file") {
    const CodeNode* target = nodes.find(fqn);
    if (target == nullptr) return picked;
    for (const CodeNode& node : nodes.all()) {
      if (node.file_path == target->file_path) picked.push_back(&node);
    }
  } else if (scope == "callers") {
    std::unordered_set<std::string> callers;
    for (FQN& source : graph.incoming(fqn)) callers.insert(std::move(source.text));
    if (callers.empty()) return picked;
    for (const CodeNode& node : nodes.all()) {
      if (callers.contains(node.fqn.text)) picked.push_back(&node);
    }
  } else {
    for (const CodeNode& node : nodes.all()) picked.push_back(&node);
  }
  return picked;
}

// Each file's text read once per call; none for a file that cannot be read.
class FileTexts {
 public:
  explicit FileTexts(std::optional<search::RepoFiles> files) : files_(std::move(files)) {}

  // The node's source: its span of its file's text, or its signature when the file cannot be
  // read.
  std::string_view source(const CodeNode& node) {
    auto [entry, inserted] = texts_.try_emplace(node.file_path);
    if (inserted && files_) {
      auto text = files_->read_text(node.file_path);
      if (text) entry->second = std::move(*text);
    }
    if (!entry->second) return node.signature;
    return capsule::node_span(node, *entry->second);
  }

 private:
  std::optional<search::RepoFiles> files_;
  std::unordered_map<std::string, std::optional<std::string>> texts_;
};

}  // namespace

ToolOutcome McpServer::tool_find_error_handlers(const Json& arguments) {
  const std::optional<std::string> symbol = args::get_string(arguments, "symbol");
  if (!symbol) return fail(std::string("Missing 'symbol'"));
  const std::string scope = args::get_string(arguments, "scope").value_or("callers");
  auto fqn = resolve_symbol(*symbol);
  if (!fqn) return fail(fqn.error());

  const auto nodes = this->nodes();
  if (!nodes) return fail(nodes.error());

  auto opened = agent_repo_files(root_, config_);
  FileTexts texts(opened ? std::optional<search::RepoFiles>(std::move(*opened)) : std::nullopt);
  std::string out = fmt::format("## Error Handlers Related to `{}`\n\nScope: {}\n\n", *fqn, scope);
  size_t qualifying = 0;
  for (const CodeNode* node : candidates(**nodes, graph_, *fqn, scope)) {
    const std::string_view source = texts.source(*node);
    std::string found;
    for (std::string_view pattern : kErrorPatterns) {
      if (source.find(pattern) == std::string_view::npos) continue;
      if (!found.empty()) found += ", ";
      found += fmt::format("`{}`", pattern);
    }
    if (found.empty()) continue;
    ++qualifying;
    out += fmt::format("### `{}` ({}:L{})\n", node->fqn.text, node->file_path, node->start_row + 1);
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
