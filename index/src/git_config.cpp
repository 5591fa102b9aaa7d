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
// Configuration files worked through for one lookup, includes counted, each file at each depth
// once.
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

// An include path as git takes it: "~/" expanded, a relative one from the including file's folder.
std::string include_path(std::string_view raw, const std::string& including) {
  std::filesystem::path path(expand_home(parse_value(raw)));
  if (path.is_relative() && !path.empty()) {
    path = std::filesystem::path(including).parent_path() / path;
  }
  return path.string();
}

}  // namespace

// The lines of one configuration file that the lookup needs, in their order.
struct FileFacts {
  struct Line {
    /// An include.path line (`value` then the path, resolved), else a core.excludesFile line.
    bool include = false;
    std::string value;
  };
  std::vector<Line> lines;
  /// The file's own last extensions.worktreeConfig line turns it on.
  bool worktree_config = false;
};

namespace {

FileFacts facts_of(std::string_view text, const std::string& path) {
  FileFacts facts;
  Scanner scanner;
  while (std::optional<Entry> entry = scanner.next(text)) {
    if (is_excludes_file(*entry)) {
      facts.lines.push_back({false, expand_home(parse_value(entry->raw_value))});
    } else if (entry->section == "include" && entry->key == "path") {
      std::string include = include_path(entry->raw_value, path);
      if (!include.empty()) facts.lines.push_back({true, std::move(include)});
    } else if (entry->section == "extensions" && entry->key == "worktreeconfig") {
      facts.worktree_config = is_true(parse_value(entry->raw_value));
    }
  }
  return facts;
}

// The facts of the file at `path`, read on the first call only; null when it cannot be read.
// The cache's mutex is held.
std::shared_ptr<const FileFacts> facts_at(ConfigCache& cache, const std::string& path) {
  const auto found = cache.files.find(path);
  if (found != cache.files.end()) return found->second;
  ++cache.files_read;
  std::shared_ptr<const FileFacts> facts;
  if (std::optional<std::string> text = read_text(path)) {
    facts = std::make_shared<const FileFacts>(facts_of(*text, path));
  }
  return cache.files.emplace(path, std::move(facts)).first->second;
}

std::string value_key(const std::string& path, int depth) {
  return path + '\0' + std::to_string(depth);
}

// One configuration file being worked through, at its include depth (0 for the files git reads
// itself), with the last excludes value it and its includes set so far.
struct OpenFile {
  std::string path;
  std::shared_ptr<const FileFacts> facts;
  int depth = 0;
  size_t next = 0;
  std::optional<std::string> value;
};

// The last core.excludesFile value that the file at `path` sets, its includes read in place of
// their include.path lines, as git reads them: worked out once per cache, each file and depth
// stored. `files_left` bounds the files worked through for one lookup (a file that includes
// itself twice would otherwise be worked through 2^10 times); past it, an include is left out.
std::optional<std::string> value_of(ConfigCache& cache, const std::string& path,
                                    size_t& files_left) {
  std::optional<std::string> result;
  std::vector<OpenFile> open;
  // Opens the file at `file`, or gives what it sets when that is known or it cannot be opened.
  const auto enter = [&](const std::string& file, int depth) -> std::optional<std::string> {
    const auto known = cache.values.find(value_key(file, depth));
    if (known != cache.values.end()) return known->second;
    if (files_left == 0) return std::nullopt;
    --files_left;
    std::shared_ptr<const FileFacts> facts = facts_at(cache, file);
    if (!facts) {
      cache.values.emplace(value_key(file, depth), std::nullopt);
      return std::nullopt;
    }
    open.push_back({file, std::move(facts), depth, 0, std::nullopt});
    return std::nullopt;
  };
  result = enter(path, 0);
  while (!open.empty()) {
    OpenFile& current = open.back();
    if (current.next == current.facts->lines.size()) {
      std::optional<std::string> value = std::move(current.value);
      cache.values.emplace(value_key(current.path, current.depth), value);
      open.pop_back();
      if (!value) continue;
      if (open.empty()) {
        result = std::move(value);
      } else {
        open.back().value = std::move(value);
      }
      continue;
    }
    const FileFacts::Line& line = current.facts->lines[current.next++];
    if (!line.include) {
      current.value = line.value;
      continue;
    }
    if (current.depth + 1 > kMaxIncludeDepth) continue;
    // A value comes back only for a file not opened: `current` still stands last.
    if (std::optional<std::string> value = enter(line.value, current.depth + 1)) {
      open.back().value = std::move(value);
    }
  }
  return result;
}

// The configuration files git reads, in its order: system, global (XDG, then ~/.gitconfig),
// repository, the working tree's own when the repository's own lines turn on
// extensions.worktreeConfig. `GIT_CONFIG_NOSYSTEM` leaves out the system file,
// `GIT_CONFIG_SYSTEM` names it and `GIT_CONFIG_GLOBAL` replaces both global files.
std::vector<std::string> config_files(const std::optional<GitDirs>& dirs, ConfigCache& cache) {
  std::vector<std::string> files;
  if (!env_true("GIT_CONFIG_NOSYSTEM")) {
    files.push_back(env_set("GIT_CONFIG_SYSTEM").value_or("/etc/gitconfig"));
  }
  if (std::optional<std::string> global = env_set("GIT_CONFIG_GLOBAL")) {
    files.push_back(*global);
  } else {
    const std::optional<std::string> home = env("HOME");
    if (std::optional<std::string> xdg = env("XDG_CONFIG_HOME")) {
      files.push_back((std::filesystem::path(*xdg) / "git/config").string());
    } else if (home) {
      files.push_back((std::filesystem::path(*home) / ".config/git/config").string());
    }
    if (home) files.push_back((std::filesystem::path(*home) / ".gitconfig").string());
  }
  if (dirs) {
    files.push_back((dirs->common_dir / "config").string());
    const std::shared_ptr<const FileFacts> repository = facts_at(cache, files.back());
    if (repository && repository->worktree_config) {
      files.push_back((dirs->git_dir / "config.worktree").string());
    }
  }
  return files;
}

// The last value of core.excludesFile in git's configuration files, each read in order.
std::optional<std::string> excludes_value(const std::optional<GitDirs>& dirs, ConfigCache& cache) {
  const std::lock_guard lock(cache.mutex);
  std::optional<std::string> value;
  size_t files_left = kMaxConfigFiles;
  for (const std::string& file : config_files(dirs, cache)) {
    if (std::optional<std::string> set = value_of(cache, file, files_left)) value = std::move(set);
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
                                                   const std::optional<GitDirs>& dirs,
                                                   ConfigCache& cache) {
  if (std::optional<std::string> value = excludes_value(dirs, cache)) {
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
