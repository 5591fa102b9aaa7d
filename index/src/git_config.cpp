#include "git_config.h"

#include "tw/core/safe_file.h"
#include "tw/core/text.h"

#include <stdlib.h>
#include <system_error>
#include <vector>

namespace tw::index::git_config {
namespace {

// Git's own files and the user's configuration: regular files only, at most 1 MiB, never
// blocking on a FIFO.
std::optional<std::string> read_text(const std::filesystem::path& file) {
  Result<std::string> text = safe_file::read_named(file, safe_file::kSmallFileCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> env(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A configuration value: quotes removed, the common escapes resolved, an unquoted "#" or ";"
// starting a comment.
std::string parse_value(std::string_view raw) {
  std::string value;
  bool quoted = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char next = raw[++i];
      value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else if (!quoted && (c == '#' || c == ';')) {
      break;
    } else {
      value += c;
    }
  }
  return std::string(text::trim(value));
}

std::string expand_home(std::string value) {
  if (text::starts_with(value, "~/")) {
    if (std::optional<std::string> home = env("HOME")) return *home + value.substr(1);
  }
  return value;
}

}  // namespace

std::optional<std::string> find_excludes_file(std::string_view config_text) {
  std::optional<std::string> found;
  bool in_core = false;
  size_t pos = 0;
  while (pos < config_text.size()) {
    size_t end = config_text.find('\n', pos);
    if (end == std::string_view::npos) end = config_text.size();
    std::string_view line = text::trim(config_text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string_view section =
          line.substr(1, close == std::string_view::npos ? 0 : close - 1);
      in_core = text::to_ascii_lower(text::trim(section)) == "core";
      line =
          close == std::string_view::npos ? std::string_view() : text::trim(line.substr(close + 1));
      if (line.empty()) continue;
    }
    if (!in_core) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (text::to_ascii_lower(text::trim(line.substr(0, equals))) != "excludesfile") continue;
    found = parse_value(line.substr(equals + 1));
  }
  return found;
}

std::optional<std::filesystem::path> git_dir(const std::filesystem::path& top) {
  const std::filesystem::path dot_git = top / ".git";
  std::error_code ec;
  if (std::filesystem::is_directory(dot_git, ec)) return dot_git;
  std::optional<std::string> content = read_text(dot_git);
  if (!content) return std::nullopt;
  std::string_view line = text::trim(text::first_line(*content));
  if (!text::starts_with(line, "gitdir:")) return std::nullopt;
  std::filesystem::path dir(std::string(text::trim(line.substr(7))));
  return dir.is_absolute() ? dir : top / dir;
}

std::optional<std::filesystem::path> excludes_file(
    const std::optional<std::filesystem::path>& git_dir) {
  const std::optional<std::string> home = env("HOME");
  const std::optional<std::string> xdg = env("XDG_CONFIG_HOME");
  std::vector<std::filesystem::path> configs = {"/etc/gitconfig"};
  if (xdg) {
    configs.emplace_back(std::filesystem::path(*xdg) / "git/config");
  } else if (home) {
    configs.emplace_back(std::filesystem::path(*home) / ".config/git/config");
  }
  if (home) configs.emplace_back(std::filesystem::path(*home) / ".gitconfig");
  if (git_dir) configs.emplace_back(*git_dir / "config");
  std::optional<std::string> value;
  for (const std::filesystem::path& config : configs) {
    std::optional<std::string> text = read_text(config);
    if (!text) continue;
    if (std::optional<std::string> set = find_excludes_file(*text)) value = std::move(set);
  }
  if (value && !value->empty()) return std::filesystem::path(expand_home(std::move(*value)));
  if (xdg) return std::filesystem::path(*xdg) / "git/ignore";
  if (home) return std::filesystem::path(*home) / ".config/git/ignore";
  return std::nullopt;
}

}  // namespace tw::index::git_config
