#include "agent_path.h"

#include <cerrno>
#include <filesystem>

namespace tw::mcp {

std::optional<std::string> relative_to_root(std::string_view canonical_root,
                                            std::string_view path) {
  if (canonical_root.empty()) return std::nullopt;
  const std::string lexical = std::filesystem::path(path).lexically_normal().native();
  const std::string prefix =
      canonical_root == "/" ? std::string("/") : std::string(canonical_root) + "/";
  if (lexical.size() <= prefix.size() || !lexical.starts_with(prefix)) return std::nullopt;
  return lexical.substr(prefix.size());
}

Result<std::string> agent_relative_path(const safe_file::Root& root, std::string_view path) {
  if (!path.starts_with('/')) return std::string(path);
  if (auto relative = relative_to_root(root.canonical(), path)) return std::move(*relative);
  return fail(Error{ErrorKind::Io, std::string(safe_file::kOutsideRoot), EXDEV});
}

}  // namespace tw::mcp
