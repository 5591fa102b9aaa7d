/*
 * Turns a user-given path into the form stored for a repository root. fold cleans a path by text
 * alone: backslashes become slashes, "." and empty parts go, and ".." cancels the part before it.
 * to_stored refuses control characters, keeps a relative folded path unless it climbs above its
 * start, and cuts the root's canonical or given path off an absolute one, failing as outside the
 * root otherwise. stored_or_given falls back to the text it was given.
 */
#include "tw/core/repo_path.h"

#include <cerrno>
#include <optional>
#include <vector>

namespace tw::repo_path {
namespace {

// The part of the folded absolute `path` below the folded absolute `base`; none elsewhere.
std::optional<std::string> below(const std::string& path, std::string_view base) {
  // The base is folded too, so a base like "/repo/./" still matches. An empty fold gives none.
  const std::string prefix = fold(base);
  if (prefix.empty()) return std::nullopt;
  // Every absolute folded path lies below "/", so only the leading slash goes: "/a/b" gives "a/b"
  // and "/" gives "".
  if (prefix == "/") return path.substr(1);
  if (path == prefix) return std::string();
  // The slash check stops "/repo" from claiming "/repository/x": the prefix matches, but the next
  // character is 'o', not '/'.
  if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/') {
    return path.substr(prefix.size() + 1);
  }
  return std::nullopt;
}

Error outside() { return Error{ErrorKind::Io, std::string(safe_file::kOutsideRoot), EXDEV}; }

}  // namespace

bool has_control_character(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // U+0080 to U+009F, the C1 controls: a terminal acts on CSI (U+009B) as on ESC "[".
    const bool c1 = byte == 0xc2 && i + 1 < path.size() &&
                    static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(path[i + 1]) <= 0x9f;
    if (c1) return true;
  }
  return false;
}

std::string fold(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // An absolute path drops a leading "..", since the root is its own parent. A relative path keeps
  // it.
  const bool absolute = slashed.starts_with('/');
  std::vector<std::string_view> parts;
  const std::string_view rest = slashed;
  size_t start = 0;
  // The `<=` test lets the text after the last slash be handled as a part.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      // For example, "a/../../b" folds to "../b", while "/../b" folds to "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (const std::string_view part : parts) {
    // The check on the last character stops a second slash after the leading "/".
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  }
  return out;
}

Result<std::string> to_stored(const safe_file::Root& root, std::string_view path) {
  if (has_control_character(path)) {
    return fail(Error{ErrorKind::Io, std::string(kControlCharacter), EINVAL});
  }
  std::string folded = fold(path);
  if (!folded.starts_with('/')) {
    // A relative path that still begins with ".." would resolve above the root.
    if (folded == ".." || folded.starts_with("../")) return fail(outside());
    return folded;
  }
  // The canonical spelling is tried first, then the path as given. A canonical path that could not
  // be read is empty, and below gives none for it.
  if (auto rel = below(folded, root.canonical())) return std::move(*rel);
  if (auto rel = below(folded, root.path().native())) return std::move(*rel);
  return fail(outside());
}

std::string stored_or_given(const safe_file::Root& root, std::string_view path) {
  Result<std::string> stored = to_stored(root, path);
  // On any failure, control characters included, the input text comes back unchanged.
  return stored ? std::move(*stored) : std::string(path);
}

}  // namespace tw::repo_path
