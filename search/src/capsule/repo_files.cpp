#include "tw/search/repo_files.h"

#include <cerrno>
#include <vector>

namespace tw::search {

Result<RepoFiles> RepoFiles::open(const std::filesystem::path& root, uint64_t max_file_size) {
  auto opened = safe_file::Root::open(root);
  if (!opened) return fail(opened.error());
  return RepoFiles(std::move(*opened), max_file_size == 0 ? safe_file::kNoLimit : max_file_size);
}

Result<std::string> RepoFiles::read_text(std::string_view rel) const {
  return safe_file::read_text(root_, rel, max_bytes_);
}

std::string RepoFiles::read_or_empty(std::string_view rel) const {
  auto text = read_text(rel);
  return text ? std::move(*text) : std::string();
}

std::string RepoFiles::normalize(std::string_view path) const {
  std::string_view rest = path;
  if (rest.starts_with('/')) {
    const std::string& base = root_.canonical();
    const std::string& given = root_.path().native();
    if (!base.empty() && rest.starts_with(base + "/")) {
      rest.remove_prefix(base.size() + 1);
    } else if (!given.empty() && given != "/" && rest.starts_with(given + "/")) {
      rest.remove_prefix(given.size() + 1);
    } else {
      return std::string(path);
    }
  }
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (std::string_view part : parts) {
    if (!result.empty()) result += '/';
    result += part;
  }
  return result;
}

std::optional<std::string> refusal_reason(const Error& error) {
  if (error.kind != ErrorKind::Io) return std::nullopt;
  if (error.os_error == EXDEV || error.os_error == EINVAL || error.os_error == EFBIG) {
    return error.message;
  }
  return std::nullopt;
}

}  // namespace tw::search
