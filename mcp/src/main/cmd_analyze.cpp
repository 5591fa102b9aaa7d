// `analyze`: suggests a [rules] section for .tarn-wick.toml from an indexed repository (layers
// from the folder layout, naming conventions from class-like names, entry points from PageRank,
// well-known names and heavily used exported symbols). Prints only; indexes first when the
// repository has no index.
#include "tw/core/config.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/index/repository.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/report.h"

#include "index_chain.h"
#include "loaded_index.h"
#include "toml_text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unordered_set>
#include <vector>

namespace tw::cli {

namespace {

// A suggested layer: its name, a glob over its folder key, and how many distinct files and symbols
// fall under that key.
struct Layer {
  std::string name;
  std::string glob;
  size_t files = 0;
  uint64_t nodes = 0;
};

// Class-like names ending in one suffix. The views point into the symbols they were taken from,
// which must outlive the convention.
struct Convention {
  std::string_view suffix;
  std::vector<std::string_view> members;
  bool has_interface = false;
};

// The fully qualified name of a symbol and the reason it was chosen.
struct EntryPoint {
  std::string symbol;
  std::string description;
};

// The first two "/"-separated parts of the path joined by "/", or the one part there is.
std::string directory_key(const std::string& path) {
  // For example, "src/ui/button.ts" gives "src/ui", while "src/main.ts" and "README" come back
  // whole.
  const size_t first = path.find('/');
  if (first == std::string::npos) return path;
  const size_t second = path.find('/', first + 1);
  return second == std::string::npos ? path : path.substr(0, second);
}

// The text with its first character in upper case (simple case mapping).
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t offset = 0;
  UChar32 c = 0;
  // `offset` moves past the first character; a malformed first character gives a negative `c`, and
  // the text is then returned unchanged.
  U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
  if (c < 0) return std::string(text);
  const UChar32 upper = u_toupper(c);
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, upper, error);
  if (error) return std::string(text);
  // For example, "core" becomes "Core"; only the first character changes.
  return std::string(buffer, static_cast<size_t>(length)) + std::string(text.substr(offset));
}

std::string layer_name(std::string_view key) {
  // Only the last part of the key is matched, and in lower case, so "src/Views" maps to "UI".
  const size_t slash = key.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::string lower = text::to_lower(last);
  struct Row {
    std::array<std::string_view, 4> parts;
    std::string_view name;
  };
  static constexpr Row kNames[] = {
      {{"ui", "views", "pages", "components"}, "UI"}, {{"api", "routes", "endpoints"}, "API"},
      {{"lib", "utils", "helpers"}, "Utils"},         {{"spec", "tests", "__tests__"}, "Tests"},
      {{"logic", "domain", "services"}, "Services"},  {{"models", "schemas", "entities"}, "Models"},
  };
  for (const Row& row : kNames) {
    for (std::string_view part : row.parts) {
      // Rows that list three names leave the fourth slot as an empty view; skipping it stops an
      // empty last part from matching that slot.
      if (!part.empty() && part == lower) return std::string(row.name);
    }
  }
  // Keys that match no row keep their own last part, with its first letter raised.
  return upper_first(last);
}

// Folders holding more than two files: most files first, then by name and glob.
std::vector<Layer> find_layers(std::span<const Symbol> symbols) {
  struct Folder {
    std::set<std::string> files;
    uint64_t nodes = 0;
  };
  std::map<std::string, Folder> folders;
  // Every symbol adds to `nodes`, while the set keeps each path once; the paths are made valid
  // UTF-8 so that keys and globs are valid text.
  for (const Symbol& node : symbols) {
    const std::string path = text::to_valid_utf8(node.file_path);
    Folder& folder = folders[directory_key(path)];
    folder.files.insert(path);
    ++folder.nodes;
  }
  std::vector<Layer> layers;
  for (const auto& [key, folder] : folders) {
    // Keys taken from paths with a single slash are whole file paths holding exactly one file, so
    // they are always dropped here.
    if (folder.files.size() <= 2) continue;
    layers.push_back(Layer{layer_name(key), key + "/**", folder.files.size(), folder.nodes});
  }
  // For example, a folder of 10 files comes before one of 4; ties are ordered by name and then by
  // glob.
  std::sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) {
    if (a.files != b.files) return a.files > b.files;
    if (a.name != b.name) return a.name < b.name;
    return a.glob < b.glob;
  });
  return layers;
}

bool has_interface(const Convention& convention,
                   const std::unordered_set<std::string_view>& interfaces) {
  if (interfaces.empty()) return false;
  for (std::string_view member : convention.members) {
    // Members are strictly longer than the suffix, so the prefix is never empty. For
    // "UserController" the candidates are "IUser", "IUserService" and "IUserController"; for a
    // Service suffix the last two coincide.
    const std::string prefix(member.substr(0, member.size() - convention.suffix.size()));
    for (const std::string& candidate :
         {"I" + prefix, "I" + prefix + "Service", "I" + prefix + std::string(convention.suffix)}) {
      if (interfaces.contains(candidate)) return true;
    }
  }
  return false;
}

std::vector<Convention> find_conventions(std::span<const Symbol> symbols) {
  static constexpr std::string_view kSuffixes[] = {
      "Service",  "Controller", "Handler",    "Module",  "Component",
      "Provider", "Factory",    "Repository", "Manager", "Builder"};
  std::vector<std::string_view> names;
  std::unordered_set<std::string_view> interfaces;
  for (const Symbol& node : symbols) {
    const NodeKind kind = node.kind;
    // Interfaces and traits are both counted as names and remembered as interfaces; classes and
    // structs are only counted as names.
    const bool interface_like = kind == NodeKind::Interface || kind == NodeKind::Trait;
    if (interface_like || kind == NodeKind::Class || kind == NodeKind::Struct) {
      names.push_back(node.name);
    }
    if (interface_like) interfaces.insert(node.name);
  }
  std::vector<Convention> conventions;
  for (std::string_view suffix : kSuffixes) {
    Convention convention{suffix, {}, false};
    for (std::string_view name : names) {
      // A name equal to the suffix, such as plain "Service", is not a member.
      if (name.size() > suffix.size() && name.ends_with(suffix)) convention.members.push_back(name);
    }
    // Fewer than three members gives no convention; the ones kept follow the order of `kSuffixes`.
    if (convention.members.size() < 3) continue;
    convention.has_interface = has_interface(convention, interfaces);
    conventions.push_back(std::move(convention));
  }
  return conventions;
}

std::vector<EntryPoint> find_entry_points(const LoadedIndex& loaded) {
  std::vector<EntryPoint> points;
  std::set<std::string> seen;
  // Entries are kept once per name, with the first reason found, so a top-ranked `main` keeps its
  // PageRank reason.
  const auto add = [&](std::string_view fqn, std::string description) {
    if (seen.emplace(fqn).second)
      points.push_back(EntryPoint{std::string(fqn), std::move(description)});
  };
  const std::vector<RankedFqn> ranked = ranked_fqns(loaded.graph);
  // Only the first five entries of `ranked_fqns` are taken, or fewer when the graph has fewer.
  for (size_t i = 0; i < ranked.size() && i < 5; ++i) {
    add(ranked[i].fqn, "PageRank " + report::fixed(ranked[i].score, 4));
  }
  for (const Symbol& node : loaded.symbols.symbols()) {
    const std::string lower = text::to_lower(node.name);
    // The match ignores case but must be exact, so "Main" counts and "mainLoop" does not.
    if (lower == "main" || lower == "app" || lower == "index" || lower == "server") {
      add(node.fqn, fmt::format("well-known name \"{}\"", node.name));
    }
  }
  for (const Symbol& node : loaded.symbols.symbols()) {
    if (!node.is_exported) continue;
    const std::optional<NodeId> graph_node = loaded.graph.node_index(node.fqn);
    // Exported symbols that have no graph node are skipped; those that do need at least five
    // incoming edges.
    if (!graph_node) continue;
    const uint32_t dependents = loaded.graph.digraph.in_degree(*graph_node);
    if (dependents >= 5) add(node.fqn, fmt::format("exported, {} dependents", dependents));
  }
  return points;
}

std::string setting(std::string_view key, std::string_view value) {
  // The value is written as a TOML basic string, so quotes and backslashes in names stay valid
  // TOML.
  return fmt::format("{} = {}\n", key, toml_basic_string(value));
}

std::string suggestion(const LoadedIndex& loaded) {
  const std::vector<Layer> layers = find_layers(loaded.symbols.symbols());
  std::string names;
  for (const Layer& layer : layers) names += (names.empty() ? "" : ", ") + layer.name;
  std::string out =
      "# Suggested rules (auto-detected by tarn-wick analyze)\n"
      "# Copy the following into your .tarn-wick.toml:\n\n[rules]\n";
  // With no layers the line reads "Project with 0 layers: ", with nothing after the colon.
  out += setting("description", fmt::format("Project with {} layers: {}", layers.size(), names));
  out += "\n";
  for (const Layer& layer : layers) {
    out += "[[rules.layers]]\n" + setting("name", layer.name);
    out += "paths = [" + toml_basic_string(layer.glob) + "]\n";
    out += setting("description", fmt::format("{} files, {} symbols", layer.files, layer.nodes));
    out += "\n";
  }
  for (const Convention& convention : find_conventions(loaded.symbols.symbols())) {
    out += "[[rules.conventions]]\n";
    // This gives a named-group regex such as "(?P<prefix>\w+)Service"; the backslash is escaped
    // once for C++ and again by `toml_basic_string`.
    out += setting("pattern", fmt::format("(?P<prefix>\\w+){}", convention.suffix));
    if (convention.has_interface) {
      // The doubled braces are fmt escapes, so the written value is "I${prefix}Service".
      out += setting("implements", fmt::format("I${{prefix}}{}", convention.suffix));
    }
    std::string shown;
    // The comment shows the total member count but lists only the first five members.
    for (size_t i = 0; i < convention.members.size() && i < 5; ++i) {
      shown += (i == 0 ? "" : ", ") + std::string(convention.members[i]);
    }
    out += "# " +
           toml_comment_text(fmt::format("{} members: {}", convention.members.size(), shown)) +
           "\n\n";
  }
  for (const EntryPoint& point : find_entry_points(loaded)) {
    out += "[[rules.entry_points]]\n" + setting("symbol", point.symbol) +
           setting("description", point.description) + "\n";
  }
  return out;
}

// Creates the data folder and, when it holds no index yet, runs `index` first.
CommandResult ensure_index(const CommandArgs& args) {
  // A root that cannot be read fails before any folder is made.
  auto place = index::find_repository(args.root, /*create=*/true);
  if (!place) return fail(from_open_error(place.error()));
  // `symlink_status` does not follow links, so a link at the database path counts as present even
  // when its target is gone.
  std::error_code error;
  const auto status = std::filesystem::symlink_status(place->target.db_path, error);
  // Only a status read without error and of an existing entry skips indexing; any error in the
  // check leads to indexing.
  if (!error && status.type() != std::filesystem::file_type::not_found) return {};
  TW_RETURN_IF_ERROR(report::print("No index found. Indexing first...\n"));
  // Indexing runs with the same arguments, and its failure ends `analyze` before anything is
  // suggested.
  TW_RETURN_IF_ERROR(cmd_index(args));
  return report::print("\n");
}

}  // namespace

CommandResult cmd_analyze(const CommandArgs& args) {
  // The index must exist before `open_db_and_graph` runs, or there is nothing to load.
  TW_RETURN_IF_ERROR(ensure_index(args));
  TW_TRY(loaded, open_db_and_graph(args.root));
  // The suggestion is only printed; .tarn-wick.toml is never written.
  return report::print(suggestion(loaded));
}

}  // namespace tw::cli
