// Project rules, the `[rules]` table of .tarn-wick.toml: layers (path globs), cross-layer bindings
// (regular expressions whose matches become edges), naming conventions and entry points; with the
// glob matcher, the compiled layer lookup and binding compilation. Pure values and functions, any
// thread.
#pragma once

#include "tw/core/regex.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

struct Layer {
  std::string name;
  std::vector<std::string> paths;
  std::vector<std::string> languages;
  std::optional<std::string> description;
  friend bool operator==(const Layer&, const Layer&) = default;
};

struct CrossLayerBinding {
  std::string name;
  std::string source_layer;
  std::string target_layer;
  std::string pattern;
  /// Template: "$1", "$2" ... stand for the match's capture groups.
  std::string target_fqn;
  std::string edge_kind = "calls";
  std::optional<std::string> description;
  friend bool operator==(const CrossLayerBinding&, const CrossLayerBinding&) = default;
};

struct NamingConvention {
  std::string pattern;
  std::optional<std::string> implements;
  std::optional<std::string> extends;
  std::optional<std::string> layer;
  std::optional<std::string> description;
  friend bool operator==(const NamingConvention&, const NamingConvention&) = default;
};

struct EntryPoint {
  std::string symbol;
  std::optional<std::string> layer;
  std::optional<std::string> description;
  friend bool operator==(const EntryPoint&, const EntryPoint&) = default;
};

/// A binding ready for matching; built only by `ProjectRules::compile_bindings`.
struct CompiledBinding {
  regex::Regex regex;
  std::string target_fqn;
  std::string edge_kind;
  std::string name;
};

/// The layers' path globs, compiled once for many lookups; built only by
/// `ProjectRules::compile_layers`. Every question of which layer claims a path goes through it.
/// Globs that do not compile match nothing.
struct CompiledLayers {
  struct Glob {
    regex::Regex regex;
    /// Index into `names`.
    size_t layer = 0;
  };
  std::vector<std::string> names;
  /// Every layer's globs, layers in declaration order.
  std::vector<Glob> globs;

  /// The name of the first layer (in declaration order) with a glob matching the root-relative
  /// path, its invalid UTF-8 compared as U+FFFD; the one lookup of a file's layer. Null when no
  /// layer claims it.
  const std::string* layer_for_path(std::string_view path) const;
  /// For each layer, in `names` order, whether one of its globs matches the whole path text as
  /// given (no UTF-8 repair), as `rules::glob_match` would tell glob by glob.
  std::vector<bool> layers_matching(std::string_view path) const;
};

struct ProjectRules {
  std::optional<std::string> description;
  std::vector<Layer> layers;
  std::vector<CrossLayerBinding> bindings;
  std::vector<NamingConvention> conventions;
  std::vector<EntryPoint> entry_points;

  /// One entry per binding whose pattern compiles within the bounds of
  /// `rules::compile_binding_pattern`, in declaration order, among the first
  /// `rules::kMaxBindings` bindings; others are left out.
  std::vector<CompiledBinding> compile_bindings() const;
  /// Every layer's globs, compiled.
  CompiledLayers compile_layers() const;

  friend bool operator==(const ProjectRules&, const ProjectRules&) = default;
};

namespace rules {

/// Most bindings of one configuration that are applied: each one searches every parsed file.
inline constexpr size_t kMaxBindings = 100;
/// Largest program of one binding pattern, in the engine's instructions (a Unicode word class
/// takes about 1,400). The engine's memory for a match with groups grows with the program.
inline constexpr int kMaxBindingProgramSize = 20000;
/// Most capture groups of one binding pattern: the engine keeps every group's bounds for every
/// instruction it runs at once, so thousands of groups take gigabytes.
inline constexpr int kMaxBindingGroups = 32;

/// A binding pattern compiled with the engine's default options; null when it does not compile
/// or when its program or its capture groups exceed the bounds above.
regex::Regex compile_binding_pattern(std::string_view pattern);

/// Whether the whole path text matches the glob: "**" any run (slashes included, a following "/"
/// consumed with it), "*" a run without "/", "?" one character other than "/", all else literal.
bool glob_match(std::string_view glob, std::string_view path);
/// The glob compiled for `glob_match`'s matching; null when it does not compile.
regex::Regex compile_glob(std::string_view glob);
/// The glob rewritten as an anchored regular expression.
std::string glob_to_regex(std::string_view glob);
/// "calls": the edge kind of a binding that names none.
std::string default_edge_kind();

}  // namespace rules

}  // namespace tw
