// ToolContext: what a tool handler may read and keep between calls of one server run (the index
// database, the symbol table, the graph, the configuration, the session and the caches), handed
// to each handler with its arguments. A thin view of a state the server owns (or a test, which
// opens one of its own as the server does); copy it freely.
#pragma once

#include "tw/core/result.h"
#include "tw/core/safe_file.h"
#include "tw/core/types.h"
#include "tw/graph/name_resolution.h"
#include "tw/mcp/ranking_cache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tw {
class Database;
class CodeGraph;
class SymbolTable;
struct Config;
struct CompiledLayers;
namespace memory {
class SessionManager;
}  // namespace memory
}  // namespace tw

namespace tw::mcp {

struct ServerState;

/// A handler's outcome: Markdown text, or the error of a failing tool, whose message is the
/// answer's text as it is.
using ToolOutcome = Result<std::string>;

/// A skeleton with the status of the file it was made from and the hash of that text: an entry
/// whose file has changed since is made again, also without a watcher.
struct CachedSkeleton {
  /// None when the skeleton was made from a text read elsewhere.
  std::optional<safe_file::FileStatus> file;
  /// BLAKE3 of the source text the skeleton was made from.
  std::string source_hash;
  std::string text;
};
/// Skeletons by (root-relative file path, detail).
using SkeletonCache = std::map<std::pair<std::string, SkeletonDetail>, CachedSkeleton>;
/// Reports by tool name.
using IndexReports = std::map<std::string, std::string, std::less<>>;

class ToolContext {
 public:
  explicit ToolContext(ServerState& state) : state_(&state) {}

  Database& db() const;
  const CodeGraph& graph() const;
  /// The graph for the context pipeline, which takes it writable.
  CodeGraph& mutable_graph() const;
  const SymbolTable& symbols() const;
  const Config& config() const;
  /// The configuration's layer globs, compiled on first use.
  const CompiledLayers& compiled_layers() const;
  const std::filesystem::path& root() const;
  /// The session's memory, or why there is none: a Database error "Memory is unavailable: " and
  /// what stood in its way (naming the file) when memory.db could not be used at start.
  Result<memory::SessionManager*> session() const;
  int64_t repo_id() const;

  /// The graph FQN a name written by an agent stands for, by `resolve_name`, with the other
  /// symbols of the same rank. A name that stands for none gives
  /// "Symbol '{}' not found. Try a more specific name." (NodeNotFound).
  Result<name_resolution::Resolution> resolve_symbol_choice(std::string_view name) const;
  /// The FQN alone of `resolve_symbol_choice`.
  Result<std::string> resolve_symbol(std::string_view name) const;

  /// FQNs and file paths the context tools delivered; a re-index keeps them.
  const std::set<std::string>& delivered() const;
  void set_delivered(std::set<std::string> delivered) const;
  /// The standard skeleton of a file's text (`path` root-relative), kept for reuse while the file
  /// holds that same text.
  std::string standard_skeleton(std::string_view path, const std::string& text,
                                Language language) const;
  /// The context tools' search rankings, emptied by each index run.
  RankingCache& rankings() const;
  /// Skeletons by (root-relative file path, detail); emptied after each re-index.
  SkeletonCache& skeleton_cache() const;
  /// Reports drawn from the index and the graph alone, kept until the next index run.
  IndexReports& index_reports() const;

 private:
  ServerState* state_;
};

}  // namespace tw::mcp
