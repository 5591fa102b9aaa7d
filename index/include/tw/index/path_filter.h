// The index's own path filter: secret-file rules plus the project's ignore patterns (configured
// ones and the lines of the ignore files in the repository root). Built once, never changed;
// `should_ignore` only reads, so one filter may be shared by several threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tw::index {

class PathFilter {
 public:
  /// Keeps the patterns that are not empty or comments after trimming, normalised, each once in
  /// first-seen order.
  PathFilter(const std::vector<std::string>& patterns, bool filter_secrets);

  /// The configured patterns followed by the lines of `.tarn-wickignore`, `.tarnwickignore`,
  /// `.quibignore` and `.quib_ignore` in `root` (missing or non-UTF-8 files skipped silently;
  /// one that cannot be read, is no regular file or passes 1 MiB skipped with a WARN).
  static PathFilter from_repo(const std::filesystem::path& root,
                              const std::vector<std::string>& patterns, bool filter_secrets);

  /// Whether the root-relative path (and, for a directory, all below it) stays out of the index.
  bool should_ignore(std::string_view path) const;

  /// Whether the secret rules (when on) reject the root-relative path by its last component.
  /// Nothing brings such a path back; the walk asks it of a link's target too, so that a link
  /// cannot bring a secret in under an innocent name.
  bool rejects_as_secret(std::string_view path) const;

  /// Whether a pattern names the root-relative path, the secret rules aside.
  bool matches_pattern(std::string_view path) const;

  /// Whether a pattern leaves out `path` and so every path below it: true for a match of any form
  /// but "*.ext" (which looks at the last component only). The secret rules never cover a tree.
  bool covers_subtree(std::string_view path) const;

  const std::vector<std::string>& patterns() const { return patterns_; }
  bool filter_secrets() const { return filter_secrets_; }

 private:
  std::vector<std::string> patterns_;
  bool filter_secrets_ = true;
};

/// "\" becomes "/", white space is trimmed, leading "./" are removed repeatedly, then every "/" at
/// either end.
std::string normalize_path(std::string_view path);

/// Whether the secret-file rules reject a file name (any case).
bool is_secret_file_name(std::string_view file_name);

}  // namespace tw::index
