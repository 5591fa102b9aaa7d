/*
 * Turns paths named by agents into their stored form and screens path-naming tool arguments for
 * control characters. kPathArguments is the one list that both is_path_argument and
 * path_argument_fault read, so adding a key there widens both at once.
 */
#include "agent_path.h"

#include "tw/core/repo_path.h"
#include "tw/mcp/arguments.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace tw::mcp {
namespace {

// Every argument that names a repository path, as text or as a list of texts.
constexpr std::array<std::string_view, 4> kPathArguments = {"file", "files", "changed_files",
                                                            "files_to_modify"};

// Only strings, and string elements of an array, are checked; numbers, objects and non-string
// array elements give false here.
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

std::string stored_path(const std::filesystem::path& root, std::string_view path) {
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  // When the root cannot be opened, the agent's text comes back unchanged rather than as an error.
  if (!dir) return std::string(path);
  return repo_path::stored_or_given(*dir, path);
}

bool is_path_argument(std::string_view key) {
  return std::find(kPathArguments.begin(), kPathArguments.end(), key) != kPathArguments.end();
}

std::optional<std::string> path_argument_fault(const Json& arguments) {
  // Keys are tried in kPathArguments order and the first bad one is named: if both "file" and
  // "files" hold a control character, the message names 'file'.
  for (std::string_view key : kPathArguments) {
    // member returns null for non-object arguments, so such arguments never yield a fault here.
    const Json* value = args::member(arguments, key);
    if (value != nullptr && holds_control_character(*value)) {
      return fmt::format("Invalid path in '{}': {}", key, repo_path::kControlCharacter);
    }
  }
  return std::nullopt;
}

}  // namespace tw::mcp
