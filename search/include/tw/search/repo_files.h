// Reading the repository's files for the context builders: every read goes through the safe
// file access (regular files inside the root, at most the configured size), and paths that
// callers name are brought to the stored root-relative form first. Move-only; the reads are safe
// on any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::search {

/// A file that a caller named and that was refused: outside the root, not a regular file or over
/// the size bound.
struct SkippedFile {
  std::string path;
  std::string reason;
  friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

class RepoFiles {
 public:
  /// `max_file_size` 0 means no bound. Fails when the root cannot be opened.
  static Result<RepoFiles> open(const std::filesystem::path& root, uint64_t max_file_size);

  RepoFiles(RepoFiles&&) noexcept = default;
  RepoFiles& operator=(RepoFiles&&) noexcept = default;

  /// The UTF-8 text of the file at a root-relative path.
  Result<std::string> read_text(std::string_view rel) const;
  /// The text, or the empty text when the file cannot be read for any reason.
  std::string read_or_empty(std::string_view rel) const;

  /// The stored form of a path a caller typed: "./src/a.rs", "src//a.rs" and an absolute path
  /// inside the root give "src/a.rs"; "." parts dropped, ".." folded where it has a parent. An
  /// absolute path outside the root is returned unchanged (a read then refuses it).
  std::string normalize(std::string_view path) const;

  const safe_file::Root& root() const { return root_; }

 private:
  RepoFiles(safe_file::Root root, uint64_t max_bytes)
      : root_(std::move(root)), max_bytes_(max_bytes) {}
  safe_file::Root root_;
  uint64_t max_bytes_;
};

/// The reason a read was refused (outside the root, not a regular file, over the size), or none
/// for the failures that stay silent (missing, unreadable, not UTF-8).
std::optional<std::string> refusal_reason(const Error& error);

}  // namespace tw::search
