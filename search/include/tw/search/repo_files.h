// Reading the repository's files for the context builders: every read goes through the safe
// file access (regular files inside the root, at most the configured size), and paths that
// callers name are brought to the stored root-relative form first. Move-only; the reads are safe
// on any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/language.h"
#include "tw/core/read_gate.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw::search {

/// A file that a caller named and that was refused: outside the root, not a regular file, one
/// with other hard links or over the size bound.
struct SkippedFile {
  std::string path;
  std::string reason;
  friend bool operator==(const SkippedFile&, const SkippedFile&) = default;
};

/// The language of the index row of the file at a root-relative path (the language the index
/// parsed it in), or none when the index holds no row of it.
using IndexedLanguage = std::function<std::optional<Language>(std::string_view rel)>;

class RepoFiles {
 public:
  /// `max_file_size` 0 means no bound. Fails when the root cannot be opened. Every read first
  /// asks `gate` (when set); a refused file is never opened.
  static Result<RepoFiles> open(const std::filesystem::path& root, uint64_t max_file_size,
                                ReadGate gate = {});

  RepoFiles(RepoFiles&&) noexcept = default;
  RepoFiles& operator=(RepoFiles&&) noexcept = default;

  /// The UTF-8 text of the file at a root-relative path; the gate's refusal is an Io error
  /// (EACCES) carrying its reason.
  Result<std::string> read_text(std::string_view rel) const;
  /// The text, or the empty text when the file cannot be read for any reason.
  std::string read_or_empty(std::string_view rel) const;
  /// The text of a file that the index's walk let through, at its path without links
  /// (`index::WalkEntry::read_path`): the walk took the gate's decision already, and a link put
  /// on the way since fails the read.
  Result<std::string> read_walked(std::string_view read_path) const;

  /// `search::read_language` of the file at `rel` through this reader's gate.
  std::optional<Language> read_language(std::string_view rel, std::string_view text,
                                        const IndexedLanguage& indexed) const;

  /// The stored form of a path a caller typed (`repo_path::stored_or_given`): "./src/a.rs",
  /// "src//a.rs" and an absolute path inside the root give "src/a.rs". A path that leaves the
  /// root or holds a control character is returned unchanged (a read then refuses it).
  std::string normalize(std::string_view path) const;

  const safe_file::Root& root() const { return root_; }

 private:
  RepoFiles(safe_file::Root root, uint64_t max_bytes, ReadGate gate)
      : root_(std::move(root)), max_bytes_(max_bytes), gate_(std::move(gate)) {}
  safe_file::Root root_;
  uint64_t max_bytes_;
  ReadGate gate_;
};

/// The reason a read was refused (the gate's reason, outside the root, not a regular file, other
/// hard links, over the size, a NUL byte in the path), or none for the failures that stay silent
/// (missing, not UTF-8).
std::optional<std::string> refusal_reason(const Error& error);

/// A failed read of the file someone named, as the tools and commands report it: "Failed to read
/// {file}: " and the error's message, its kind and cause kept.
Error read_failure(std::string_view file, Error error);

/// "Skipped {shown}: {reason}" when `gate` refuses the root-relative `rel`; none when it may be
/// read.
std::optional<std::string> skipped_file(const ReadGate& gate, std::string_view shown,
                                        std::string_view rel);
/// The failure of a read that `skipped_file` refused: an Io error (EACCES) with its text.
Error skipped_error(std::string skipped);

}  // namespace tw::search
