/*
 * Decides whether a repository path is left out of indexing by two tests: secret-looking file
 * names, and patterns. from_repo adds the lines of the root's ignore files to the given patterns,
 * and the constructor normalizes them and drops duplicates. should_ignore rejects when either test
 * does, the secret test only when filter_secrets is set; covers_subtree asks just the patterns
 * that can claim a folder. Each query normalizes its path first.
 */
#include "tw/index/path_filter.h"

#include "tw/core/text.h"

#include "ignore_file.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace tw::index {
namespace {

// Read from the repository root only, in this order; their lines follow the given patterns.
constexpr std::array<std::string_view, 4> kIgnoreFiles = {".tarn-wickignore", ".tarnwickignore",
                                                          ".quibignore", ".quib_ignore"};
// Checked first, so these files are kept even with secret filtering on.
constexpr std::array<std::string_view, 5> kTemplateNames = {
    ".env.example", ".env.sample", ".env.template", ".env.defaults", ".env.dist"};
constexpr std::array<std::string_view, 15> kSecretNames = {
    ".env",         ".env.local",  ".env.development", ".env.production",  ".npmrc",
    "id_rsa",       "id_dsa",      "id_ecdsa",         "id_ed25519",       "password.json",
    "secrets.yaml", "secrets.yml", "secret.md",        "credentials.toml", "credentials.json"};
// Compared with the lowercased name, so "Server.PEM" is rejected.
constexpr std::array<std::string_view, 7> kSecretSuffixes = {".pem", ".key",  ".p12",     ".pfx",
                                                             ".crt", ".cert", ".keystore"};
// A hit on the text after the last dot exempts a name from the secret-word search only: "token.py"
// is kept, "token.txt" rejected.
constexpr std::array<std::string_view, 18> kCodeExtensions = {
    "c",   "h",   "cc",  "cs",  "go",  "js",  "py",  "rs",  "ts",
    "cpp", "cxx", "hpp", "hxx", "jsx", "mjs", "pyi", "tsx", "java"};
// Each also matches its plural; "private-key" is two words joined by "-", "_" or nothing.
constexpr std::array<std::string_view, 7> kSecretWords = {
    "secret", "credential", "password", "passwd", "token", "privatekey", "private-key"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A word of the secret list, in the singular or the plural. `word` may hold one "-" or "_"
// joining two runs (only the list's "private-key" does): it is compared with "-" in its place.
bool is_secret_word(std::string_view word) {
  std::string spelled(word);
  std::replace(spelled.begin(), spelled.end(), '_', '-');
  std::string_view singular = spelled;
  // One trailing "s" goes: "private-keys" gives "private-key".
  if (text::ends_with(singular, "s")) singular.remove_suffix(1);
  return contains(kSecretWords, spelled) || contains(kSecretWords, singular);
}

// Words are maximal runs of ASCII letters and digits; two neighbouring runs joined by one "-" or
// "_" are also tried as one word, so that "private_keys" meets "private-key".
bool has_secret_word(std::string_view name) {
  size_t pos = 0;
  size_t previous_start = std::string_view::npos;
  while (pos < name.size()) {
    const size_t gap = pos;
    while (pos < name.size() && !is_ascii_alnum(name[pos])) ++pos;
    const size_t start = pos;
    while (pos < name.size() && is_ascii_alnum(name[pos])) ++pos;
    if (pos == start) break;
    if (is_secret_word(name.substr(start, pos - start))) return true;
    // Joined only when exactly one "-" or "_" separates the runs; "private__key" stays two words.
    const bool joined = start - gap == 1 && (name[gap] == '-' || name[gap] == '_');
    // In "my_private_keys.txt" the runs "private" and "keys" are tried as "private_keys", which
    // matches "private-key" in the singular. At most two runs are joined.
    if (previous_start != std::string_view::npos && joined &&
        is_secret_word(name.substr(previous_start, pos - previous_start))) {
      return true;
    }
    previous_start = start;
  }
  return false;
}

std::string_view file_name_of(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool pattern_matches(std::string_view pattern, std::string_view path, std::string_view name) {
  if (pattern.empty()) return false;
  // Needs a "." just before the extension inside a longer name: "*.log" matches "a.log" and
  // ".log", not "alog" or "log".
  if (text::starts_with(pattern, "*.")) {
    const std::string_view rest = pattern.substr(2);
    return name.size() > rest.size() && text::ends_with(name, rest) &&
           name[name.size() - rest.size() - 1] == '.';
  }
  if (pattern.size() >= 3 && text::ends_with(pattern, "/**")) {
    std::string_view prefix = pattern;
    while (text::ends_with(prefix, "/**")) prefix.remove_suffix(3);
    return path == prefix || (text::starts_with(path, prefix) && path.size() > prefix.size() &&
                              path[prefix.size()] == '/');
  }
  // Matches the path, anything below it, or the same parts between slashes deeper in: "a/b"
  // matches "a/b/c" and "x/a/b/c", not "x/a/b".
  if (pattern.find('/') != std::string_view::npos) {
    if (path == pattern) return true;
    if (text::starts_with(path, pattern) && path.size() > pattern.size() &&
        path[pattern.size()] == '/') {
      return true;
    }
    const std::string inner = "/" + std::string(pattern) + "/";
    return path.find(inner) != std::string_view::npos;
  }
  // A bare name must equal one whole part, file or folder: "vendor" matches "x/vendor/y.c", not
  // "x/vendors".
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(pos, end - pos) == pattern) return true;
    pos = end + 1;
  }
  return false;
}

// Lines of one ignore file: trimmed, without empty lines and "#" comments. Empty when the file is
// missing, unreadable or not valid UTF-8.
std::vector<std::string> read_ignore_file(const safe_file::Root& root,
                                          const std::filesystem::path& file) {
  const std::optional<std::string> read = read_ignore_text(root, file);
  if (!read || !text::is_valid_utf8(*read)) return {};
  const std::string& content = *read;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    // Dropping "\r" makes Windows line endings give the same patterns.
    if (text::ends_with(line, "\r")) line.remove_suffix(1);
    line = text::trim(line);
    // Only a line starting with "#" is a comment; a later "#" stays in the pattern.
    if (!line.empty() && line.front() != '#') lines.emplace_back(line);
    pos = end + 1;
  }
  return lines;
}

}  // namespace

// Example: " .\src\a.py/ " gives "src/a.py": backslashes become slashes, blanks are trimmed, then
// leading "./" and outer slashes go. Inner "./" and ".." stay.
std::string normalize_path(std::string_view path) {
  std::string replaced(path);
  std::replace(replaced.begin(), replaced.end(), '\\', '/');
  std::string_view view = text::trim(replaced);
  while (text::starts_with(view, "./")) view.remove_prefix(2);
  while (!view.empty() && view.front() == '/') view.remove_prefix(1);
  while (!view.empty() && view.back() == '/') view.remove_suffix(1);
  return std::string(view);
}

// On the lowercased name, the first test that applies decides: template names keep, exact secret
// names and suffixes reject, a code extension keeps, else any secret word rejects.
bool is_secret_file_name(std::string_view file_name) {
  const std::string name = text::to_ascii_lower(file_name);
  if (contains(kTemplateNames, name)) return false;
  if (contains(kSecretNames, name)) return true;
  if (name.size() >= 4) {
    for (std::string_view suffix : kSecretSuffixes) {
      if (text::ends_with(name, suffix)) return true;
    }
  }
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos &&
      contains(kCodeExtensions, std::string_view(name).substr(dot + 1))) {
    return false;
  }
  return has_secret_word(name);
}

PathFilter::PathFilter(const std::vector<std::string>& patterns, bool filter_secrets)
    : filter_secrets_(filter_secrets) {
  // Blank and "#" entries are dropped; "src/" and "./src" normalize alike, so only the first is
  // kept.
  for (const std::string& raw : patterns) {
    const std::string_view trimmed = text::trim(raw);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    std::string pattern = normalize_path(trimmed);
    if (std::find(patterns_.begin(), patterns_.end(), pattern) == patterns_.end()) {
      patterns_.push_back(std::move(pattern));
    }
  }
}

PathFilter PathFilter::from_repo(const std::filesystem::path& root,
                                 const std::vector<std::string>& patterns, bool filter_secrets) {
  std::vector<std::string> all = patterns;
  // If the root cannot be opened, only the given patterns apply.
  Result<safe_file::Root> dir = safe_file::Root::open(root);
  for (std::string_view file : kIgnoreFiles) {
    if (!dir) break;
    std::vector<std::string> lines = read_ignore_file(*dir, root / file);
    std::move(lines.begin(), lines.end(), std::back_inserter(all));
  }
  return PathFilter(all, filter_secrets);
}

bool PathFilter::should_ignore(std::string_view path) const {
  return rejects_as_secret(path) || matches_pattern(path);
}

bool PathFilter::rejects_as_secret(std::string_view raw_path) const {
  const std::string path = normalize_path(raw_path);
  // A path that normalizes to empty, like "/" or "./", is never secret.
  return filter_secrets_ && !path.empty() && is_secret_file_name(file_name_of(path));
}

bool PathFilter::matches_pattern(std::string_view raw_path) const {
  const std::string path = normalize_path(raw_path);
  if (path.empty()) return false;
  const std::string_view name = file_name_of(path);
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& pattern) {
    return pattern_matches(pattern, path, name);
  });
}

bool PathFilter::covers_subtree(std::string_view raw_path) const {
  const std::string path = normalize_path(raw_path);
  if (path.empty()) return false;
  const std::string_view name = file_name_of(path);
  // Extension patterns are not asked, so "*.bak" does not claim the folder "logs.bak" whole,
  // though matches_pattern would reject that name.
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& pattern) {
    return !text::starts_with(pattern, "*.") && pattern_matches(pattern, path, name);
  });
}

}  // namespace tw::index
