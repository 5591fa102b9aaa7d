#include "agent_path.h"

#include "tw/core/repo_path.h"
#include "tw/index/read_policy.h"
#include "tw/mcp/arguments.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fmt/format.h>
#include <memory>

namespace tw::mcp {
namespace {

// Every argument that names a repository path, as text or as a list of texts.
constexpr std::array<std::string_view, 4> kPathArguments = {"file", "files", "changed_files",
                                                            "files_to_modify"};

bool holds_control_character(const Json& value) {
  if (value.is_string()) {
    return repo_path::has_control_character(value.get_ref<const std::string&>());
  }
  if (!value.is_array()) return false;
  for (const Json& element : value) {
    if (element.is_string() &&
        repo_path::has_control_character(element.get_ref<const std::string&>())) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> agent_relative_path(const safe_file::Root& root, std::string_view path) {
  return repo_path::to_stored(root, path);
}

search::ReadGate read_gate(const std::filesystem::path& root, const Config& config) {
  Result<index::ReadPolicy> policy =
      index::ReadPolicy::open(root, config.ignore_patterns, config.filter_secrets);
  if (!policy) {
    return [message = policy.error().message](std::string_view) -> std::optional<std::string> {
      return message;
    };
  }
  return [policy = std::move(*policy)](std::string_view rel) -> std::optional<std::string> {
    if (auto reason = policy.refusal(rel)) return std::string(*reason);
    return std::nullopt;
  };
}

Result<search::RepoFiles> agent_repo_files(const std::filesystem::path& root,
                                           const Config& config) {
  return search::RepoFiles::open(root, config.max_file_size, read_gate(root, config));
}

std::string stored_path(const std::filesystem::path& root, std::string_view path) {
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  if (!dir) return std::string(path);
  Result<std::string> stored = repo_path::to_stored(*dir, path);
  return stored ? std::move(*stored) : std::string(path);
}

Error read_failure(std::string_view file, Error error) {
  error.message = fmt::format("Failed to read {}: {}", file, error.message);
  return error;
}

std::optional<std::string> skipped_file(const search::ReadGate& gate, std::string_view shown,
                                        std::string_view rel) {
  std::optional<std::string> reason = gate(rel);
  if (!reason) return std::nullopt;
  return fmt::format("Skipped {}: {}", shown, *reason);
}

Error skipped_error(std::string skipped) { return {ErrorKind::Io, std::move(skipped), EACCES}; }

bool is_path_argument(std::string_view key) {
  return std::find(kPathArguments.begin(), kPathArguments.end(), key) != kPathArguments.end();
}

std::optional<std::string> path_argument_fault(const Json& arguments) {
  for (std::string_view key : kPathArguments) {
    const Json* value = args::member(arguments, key);
    if (value != nullptr && holds_control_character(*value)) {
      return fmt::format("Invalid path in '{}': {}", key, repo_path::kControlCharacter);
    }
  }
  return std::nullopt;
}

}  // namespace tw::mcp
