/*
 * Reads repository files by relative path through a root opened once, with an optional size cap
 * and an optional gate that can refuse a path with a reason. A refusal from the gate becomes an Io
 * error with EACCES. `refusal_reason` recognises that error, so callers can tell a refused file
 * from other failures. The remaining functions format messages and errors for read failures and
 * skipped files.
 */
#include "tw/search/repo_files.h"

#include "tw/core/repo_path.h"
#include "tw/core/try.h"
#include "tw/search/read_language.h"

#include <cerrno>
#include <fmt/format.h>

namespace tw::search {

Result<RepoFiles> RepoFiles::open(const std::filesystem::path& root, uint64_t max_file_size,
                                  ReadGate gate) {
  TW_TRY(opened, safe_file::Root::open(root));
  // A size of 0 means no limit.
  return RepoFiles(std::move(opened), max_file_size == 0 ? safe_file::kNoLimit : max_file_size,
                   std::move(gate));
}

Result<std::string> RepoFiles::read_text(std::string_view rel) const {
  if (gate_) {
    // The gate is checked before the file is touched, and its reason becomes the error message.
    if (std::optional<std::string> reason = gate_(rel)) {
      return fail(Error{ErrorKind::Io, std::move(*reason), EACCES});
    }
  }
  return safe_file::read_text(root_, rel, max_bytes_);
}

std::string RepoFiles::read_or_empty(std::string_view rel) const {
  auto text = read_text(rel);
  // Any failure reads as an empty string, the same result as an empty file.
  return text ? std::move(*text) : std::string();
}

Result<std::string> RepoFiles::read_walked(std::string_view read_path) const {
  // This skips the gate and refuses to follow links.
  return safe_file::read_text(root_, read_path, max_bytes_, safe_file::Links::Refuse);
}

std::string RepoFiles::normalize(std::string_view path) const {
  return repo_path::stored_or_given(root_, path);
}

std::optional<std::string> refusal_reason(const Error& error) {
  if (error.kind != ErrorKind::Io) return std::nullopt;
  // Only these error codes count as a refusal. Any other, such as a missing file, gives no reason.
  if (error.os_error == EACCES || error.os_error == EXDEV || error.os_error == EINVAL ||
      error.os_error == EFBIG || error.os_error == EMLINK) {
    return error.message;
  }
  return std::nullopt;
}

std::optional<Language> RepoFiles::read_language(std::string_view rel, std::string_view text,
                                                 const IndexedLanguage& indexed) const {
  return search::read_language(root_, rel, text, indexed, gate_);
}

Error read_failure(std::string_view file, Error error) {
  error.message = fmt::format("Failed to read {}: {}", file, error.message);
  return error;
}

std::optional<std::string> skipped_file(const ReadGate& gate, std::string_view shown,
                                        std::string_view rel) {
  std::optional<std::string> reason = gate(rel);
  if (!reason) return std::nullopt;
  return fmt::format("Skipped {}: {}", shown, *reason);
}

// The error uses EACCES so that `refusal_reason` returns its message.
Error skipped_error(std::string skipped) { return {ErrorKind::Io, std::move(skipped), EACCES}; }

}  // namespace tw::search
