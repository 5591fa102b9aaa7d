#include "tw/search/repo_files.h"

#include "tw/core/repo_path.h"
#include "tw/core/try.h"
#include "tw/parser/source_language.h"

#include <cerrno>
#include <fmt/format.h>
#include <vector>

namespace tw::search {

Result<RepoFiles> RepoFiles::open(const std::filesystem::path& root, uint64_t max_file_size,
                                  ReadGate gate) {
  TW_TRY(opened, safe_file::Root::open(root));
  return RepoFiles(std::move(opened), max_file_size == 0 ? safe_file::kNoLimit : max_file_size,
                   std::move(gate));
}

Result<std::string> RepoFiles::read_text(std::string_view rel) const {
  if (gate_) {
    if (std::optional<std::string> reason = gate_(rel)) {
      return fail(Error{ErrorKind::Io, std::move(*reason), EACCES});
    }
  }
  return safe_file::read_text(root_, rel, max_bytes_);
}

std::string RepoFiles::read_or_empty(std::string_view rel) const {
  auto text = read_text(rel);
  return text ? std::move(*text) : std::string();
}

Result<std::string> RepoFiles::read_walked(std::string_view read_path) const {
  return safe_file::read_text(root_, read_path, max_bytes_, safe_file::Links::Refuse);
}

std::string RepoFiles::normalize(std::string_view path) const {
  Result<std::string> stored = repo_path::to_stored(root_, path);
  return stored ? std::move(*stored) : std::string(path);
}

std::optional<std::string> refusal_reason(const Error& error) {
  if (error.kind != ErrorKind::Io) return std::nullopt;
  if (error.os_error == EACCES || error.os_error == EXDEV || error.os_error == EINVAL ||
      error.os_error == EFBIG || error.os_error == EMLINK) {
    return error.message;
  }
  return std::nullopt;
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

Error skipped_error(std::string skipped) { return {ErrorKind::Io, std::move(skipped), EACCES}; }

bool RepoFiles::cpp_beside(std::string_view rel) const {
  return search::cpp_beside(root_, rel, gate_);
}

bool cpp_beside(const safe_file::Root& root, std::string_view rel, const ReadGate& gate) {
  if (!languages::is_c_header(rel)) return false;
  const std::string_view folder = languages::folder_of(rel);
  Result<std::vector<std::string>> names = safe_file::list_names(root, folder);
  if (!names) return false;
  languages::Neighbours seen;
  for (const std::string& name : *names) {
    if (name.front() == '.') continue;
    const std::string path = folder.empty() ? name : std::string(folder) + "/" + name;
    if (gate && gate(path)) continue;
    languages::note_neighbour(path, seen);
  }
  return languages::headers_cpp(seen);
}

}  // namespace tw::search
