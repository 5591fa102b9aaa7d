#include "git_config.h"

#include "tw/core/safe_file.h"
#include "tw/core/text.h"

#include <stdlib.h>
#include <system_error>
#include <vector>

namespace tw::index::git_config {
namespace {

// Git's nesting limit for include.path; deeper includes (a cycle among them) are not followed.
constexpr int kMaxIncludeDepth = 10;
// Configuration files read for one lookup, includes counted: a file that includes itself twice
// would otherwise be read 2^10 times.
constexpr size_t kMaxConfigFiles = 64;

// Git's own files and the user's configuration: regular files only, at most 1 MiB, never
// blocking on a FIFO.
std::optional<std::string> read_text(const std::filesystem::path& file) {
  Result<std::string> text = safe_file::read_named(file, safe_file::kSmallFileCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A variable that is set, even to the empty text.
std::optional<std::string> env_set(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> env(const char* name) {
  std::optional<std::string> value = env_set(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// A boolean as git reads one: true, yes, on or a number other than 0.
bool is_true(std::string_view value) {
  const std::string word = text::to_ascii_lower(text::trim(value));
  if (word == "true" || word == "yes" || word == "on") return true;
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos &&
         word.find_first_not_of('0') != std::string::npos;
}

// A boolean variable as git reads one.
bool env_true(const char* name) {
  const std::optional<std::string> value = env(name);
  return value && is_true(*value);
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

// A path value with "~/" (or "~" alone) standing for $HOME, as git expands it.
std::string expand_home(std::string value) {
  if (value == "~" || text::starts_with(value, "~/")) {
    if (std::optional<std::string> home = env("HOME")) return *home + value.substr(1);
  }
  return value;
}

// One "key = value" line of a configuration text, with the section it stands in.
struct Entry {
  /// The section as written between the brackets, in lower case ("core", "include", `core "x"`).
  std::string section;
  /// In lower case.
  std::string key;
  std::string_view raw_value;
};

// Where the reading of one configuration text stands: the entries come one at a time.
struct Scanner {
  size_t pos = 0;
  std::string section;

  std::optional<Entry> next(std::string_view text) {
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view line = text::trim(text.substr(pos, end - pos));
      pos = end + 1;
      if (line.empty() || line.front() == '#' || line.front() == ';') continue;
      if (line.front() == '[') {
        const size_t close = line.find(']');
        section = text::to_ascii_lower(
            text::trim(line.substr(1, close == std::string_view::npos ? 0 : close - 1)));
        line = close == std::string_view::npos ? std::string_view()
                                               : text::trim(line.substr(close + 1));
        if (line.empty()) continue;
      }
      const size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      return Entry{section, text::to_ascii_lower(text::trim(line.substr(0, equals))),
                   line.substr(equals + 1)};
    }
    return std::nullopt;
  }
};

bool is_excludes_file(const Entry& entry) {
  return entry.section == "core" && entry.key == "excludesfile";
}

// One configuration file being read, at its include depth (0 for the files git reads itself).
struct OpenFile {
  std::filesystem::path path;
  std::string text;
  Scanner scanner;
  int depth = 0;
};

// Whether the repository configuration at `file` turns on extensions.worktreeConfig (its own
// lines only, as git reads the repository's format).
bool sets_worktree_config(const std::filesystem::path& file) {
  const std::optional<std::string> text = read_text(file);
  if (!text) return false;
  bool on = false;
  Scanner scanner;
  while (std::optional<Entry> entry = scanner.next(*text)) {
    if (entry->section == "extensions" && entry->key == "worktreeconfig") {
      on = is_true(parse_value(entry->raw_value));
    }
  }
  return on;
}

// The configuration files git reads, in its order: system, global (XDG, then ~/.gitconfig),
// repository, the working tree's own. `GIT_CONFIG_NOSYSTEM` leaves out the system file,
// `GIT_CONFIG_SYSTEM` names it and `GIT_CONFIG_GLOBAL` replaces both global files.
std::vector<std::filesystem::path> config_files(const std::optional<GitDirs>& dirs) {
  std::vector<std::filesystem::path> files;
  if (!env_true("GIT_CONFIG_NOSYSTEM")) {
    files.emplace_back(env_set("GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig"));
  }
  if (std::optional<std::string> global = env_set("GIT_CONFIG_GLOBAL")) {
    files.emplace_back(*global);
  } else {
    const std::optional<std::string> home = env("HOME");
    if (std::optional<std::string> xdg = env("XDG_CONFIG_HOME")) {
      files.emplace_back(std::filesystem::path(*xdg) / "git/config");
    } else if (home) {
      files.emplace_back(std::filesystem::path(*home) / ".config/git/config");
    }
    if (home) files.emplace_back(std::filesystem::path(*home) / ".gitconfig");
  }
  if (dirs) {
    files.emplace_back(dirs->common_dir / "config");
    if (sets_worktree_config(files.back())) files.emplace_back(dirs->git_dir / "config.worktree");
  }
  return files;
}

// The last value of core.excludesFile in `files`, each read in order with its includes read in
// place of their include.path lines (relative ones from the including file's folder), as git
// reads them. A missing or unreadable file is left out, as git leaves out a missing one.
std::optional<std::string> excludes_value(const std::vector<std::filesystem::path>& files) {
  std::optional<std::string> value;
  size_t reads_left = kMaxConfigFiles;
  std::vector<OpenFile> open;
  const auto push = [&](std::filesystem::path path, int depth) {
    if (reads_left == 0) return;
    --reads_left;
    std::optional<std::string> text = read_text(path);
    if (!text) return;
    open.push_back({std::move(path), std::move(*text), {}, depth});
  };
  for (const std::filesystem::path& file : files) {
    push(file, 0);
    while (!open.empty()) {
      OpenFile& current = open.back();
      std::optional<Entry> entry = current.scanner.next(current.text);
      if (!entry) {
        open.pop_back();
        continue;
      }
      if (is_excludes_file(*entry)) {
        value = expand_home(parse_value(entry->raw_value));
        continue;
      }
      if (entry->section != "include" || entry->key != "path") continue;
      const int depth = open.back().depth + 1;
      std::string include = expand_home(parse_value(entry->raw_value));
      if (include.empty() || depth > kMaxIncludeDepth) continue;
      std::filesystem::path path(std::move(include));
      if (path.is_relative()) path = open.back().path.parent_path() / path;
      push(std::move(path), depth);
    }
  }
  return value;
}

}  // namespace

std::optional<std::string> find_excludes_file(std::string_view config_text) {
  std::optional<std::string> found;
  Scanner scanner;
  while (std::optional<Entry> entry = scanner.next(config_text)) {
    if (is_excludes_file(*entry)) found = parse_value(entry->raw_value);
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

std::filesystem::path common_dir(const std::filesystem::path& git_dir) {
  std::optional<std::string> content = read_text(git_dir / "commondir");
  if (!content) return git_dir;
  // Git takes the whole file less its line ends, relative to the git directory.
  std::string value = std::move(*content);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  std::filesystem::path dir(std::move(value));
  return dir.is_absolute() ? dir : git_dir / dir;
}

std::optional<std::filesystem::path> excludes_file(const std::filesystem::path& top,
                                                   const std::optional<GitDirs>& dirs) {
  if (std::optional<std::string> value = excludes_value(config_files(dirs))) {
    // Set to the empty text it names no file, and the default is not taken either.
    if (value->empty()) return std::nullopt;
    // Git reads a relative one from the top of the working tree.
    std::filesystem::path file(std::move(*value));
    return file.is_relative() ? top / file : file;
  }
  if (std::optional<std::string> xdg = env("XDG_CONFIG_HOME")) {
    return std::filesystem::path(*xdg) / "git/ignore";
  }
  if (std::optional<std::string> home = env("HOME")) {
    return std::filesystem::path(*home) / ".config/git/ignore";
  }
  return std::nullopt;
}

}  // namespace tw::index::git_config
