#include "tw/index/walk.h"

#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/core/try.h"

#include "git_config.h"
#include "gitignore.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdlib.h>
#include <sys/stat.h>

namespace tw::index {
namespace {

constexpr std::string_view kTarget = "tarn_wick_index::indexer";

struct DirClose {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

enum class EntryType { File, Dir, Symlink, Other };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;
};

// One git working tree met on the way: its excludes and where its `.gitignore` files start.
struct GitContext {
  gitignore::Matcher exclude;
  gitignore::Matcher global;
  size_t first_gitignore = 0;
};

// One directory being walked, with what entering it added to the matcher stacks.
struct Frame {
  std::string abs;
  std::string rel;
  std::vector<DirEntry> entries;
  size_t next = 0;
  size_t ignores_added = 0;
  size_t gitignores_added = 0;
  bool git_context_added = false;
};

struct IgnoreStacks {
  std::vector<gitignore::Matcher> ignores;
  std::vector<gitignore::Matcher> gitignores;
  std::vector<GitContext> git_contexts;
};

std::string rel_to(const gitignore::Matcher& matcher, const std::string& abs) {
  return abs.substr(matcher.base.size() + 1);
}

gitignore::Match decide(const gitignore::Matcher& matcher, const std::string& abs, bool is_dir) {
  if (matcher.patterns.empty()) return gitignore::Match::None;
  return gitignore::match(matcher, rel_to(matcher, abs), is_dir);
}

// `.ignore` files win over git's files; the deepest file with a matching pattern decides.
bool is_ignored(const IgnoreStacks& stacks, const std::string& abs, bool is_dir) {
  using gitignore::Match;
  for (auto it = stacks.ignores.rbegin(); it != stacks.ignores.rend(); ++it) {
    const Match m = decide(*it, abs, is_dir);
    if (m != Match::None) return m == Match::Ignore;
  }
  if (stacks.git_contexts.empty()) return false;
  const GitContext& git = stacks.git_contexts.back();
  for (size_t i = stacks.gitignores.size(); i > git.first_gitignore; --i) {
    const Match m = decide(stacks.gitignores[i - 1], abs, is_dir);
    if (m != Match::None) return m == Match::Ignore;
  }
  Match m = decide(git.exclude, abs, is_dir);
  if (m == Match::None) m = decide(git.global, abs, is_dir);
  return m == Match::Ignore;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  out += '/';
  out += name;
  return out;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

GitContext open_git_context(const std::string& top, size_t first_gitignore,
                            const safe_file::Root& root) {
  const std::optional<std::filesystem::path> dir = git_config::git_dir(top);
  GitContext context;
  context.first_gitignore = first_gitignore;
  context.exclude = gitignore::Matcher{top, {}};
  if (dir) context.exclude = gitignore::load(top, *dir / "info/exclude", root);
  context.global = gitignore::Matcher{top, {}};
  if (std::optional<std::filesystem::path> file = git_config::excludes_file(dir)) {
    context.global = gitignore::load(top, *file, root);
  }
  return context;
}

EntryType type_of(const std::string& dir, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryType::File;
    case DT_DIR:
      return EntryType::Dir;
    case DT_LNK:
      return EntryType::Symlink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::Other;
  }
  struct stat info {};
  if (::lstat(join(dir, entry.d_name).c_str(), &info) != 0) return EntryType::Other;
  if (S_ISREG(info.st_mode)) return EntryType::File;
  if (S_ISDIR(info.st_mode)) return EntryType::Dir;
  if (S_ISLNK(info.st_mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// The entries of one directory sorted by name, or the errno of the failure.
Result<std::vector<DirEntry>, int> list_dir(const std::string& dir) {
  DirPtr handle(::opendir(dir.empty() ? "/" : dir.c_str()));
  if (!handle) return fail(errno);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(handle.get());
    if (entry == nullptr) {
      if (errno != 0) return fail(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), type_of(dir, *entry)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool has_entry(const std::vector<DirEntry>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const DirEntry& e) { return e.name == name; });
}

// Pushes what a directory's own files add to the stacks and records it in the frame.
void enter_dir(Frame& frame, IgnoreStacks& stacks, const safe_file::Root& root) {
  if (has_entry(frame.entries, ".git")) {
    stacks.git_contexts.push_back(open_git_context(frame.abs, stacks.gitignores.size(), root));
    frame.git_context_added = true;
  }
  if (has_entry(frame.entries, ".ignore")) {
    stacks.ignores.push_back(gitignore::load(frame.abs, join(frame.abs, ".ignore"), root));
    frame.ignores_added = 1;
  }
  if (!stacks.git_contexts.empty() && has_entry(frame.entries, ".gitignore")) {
    stacks.gitignores.push_back(gitignore::load(frame.abs, join(frame.abs, ".gitignore"), root));
    frame.gitignores_added = 1;
  }
}

void leave_dir(const Frame& frame, IgnoreStacks& stacks) {
  stacks.ignores.resize(stacks.ignores.size() - frame.ignores_added);
  stacks.gitignores.resize(stacks.gitignores.size() - frame.gitignores_added);
  if (frame.git_context_added) stacks.git_contexts.pop_back();
}

// The ignore files of the root's parent directories: `.ignore` in every one of them, git's files
// from the nearest enclosing working tree down to the root's parent.
IgnoreStacks load_parent_ignores(const std::string& root, const safe_file::Root& dir_fd) {
  std::vector<std::string> parents;
  std::string dir = root;
  while (!dir.empty()) {
    dir = dir.substr(0, dir.rfind('/'));
    parents.push_back(dir);
  }
  std::reverse(parents.begin(), parents.end());  // from "/" ("") down to the root's parent
  std::optional<size_t> git_top;
  for (size_t i = 0; i <= parents.size(); ++i) {
    const std::string& candidate = i < parents.size() ? parents[i] : root;
    if (exists(join(candidate, ".git"))) git_top = i;
  }
  IgnoreStacks stacks;
  for (size_t i = 0; i < parents.size(); ++i) {
    const std::string& parent = parents[i];
    const std::string ignore_file = join(parent, ".ignore");
    if (exists(ignore_file)) {
      stacks.ignores.push_back(gitignore::load(parent, ignore_file, dir_fd));
    }
    if (git_top && i == *git_top) {
      stacks.git_contexts.push_back(open_git_context(parent, 0, dir_fd));
    }
    const std::string gitignore_file = join(parent, ".gitignore");
    if (git_top && i >= *git_top && exists(gitignore_file)) {
      stacks.gitignores.push_back(gitignore::load(parent, gitignore_file, dir_fd));
    }
  }
  return stacks;
}

Result<std::string> canonical_root(const std::filesystem::path& root) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(root.c_str(), nullptr), &::free);
  if (!resolved) {
    return fail(Error::index(
        fmt::format("Cannot read repository root {}: {}", root.string(), os_error_text(errno))));
  }
  std::string path = resolved.get();
  if (path == "/") path.clear();
  return path;
}

// The root-relative path of a symbolic link's final target when it is a regular file inside the
// root; none otherwise.
std::optional<std::string> link_target_inside(const safe_file::Root& root, const std::string& rel) {
  Result<std::string> target = safe_file::resolve(root, rel);
  if (!target || target->empty()) return std::nullopt;
  struct stat info {};
  if (::fstatat(root.fd(), target->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return std::move(*target);
}

class Walker {
 public:
  Walker(std::string root, const safe_file::Root& dir, const WalkOptions& options)
      : root_(std::move(root)), dir_(dir), options_(options) {}

  Result<std::vector<WalkEntry>> run() {
    stacks_ = load_parent_ignores(root_, dir_);
    Result<std::vector<DirEntry>, int> entries = list_dir(root_);
    if (!entries) {
      return fail(
          Error::index(fmt::format("Cannot read repository root {}: {}",
                                   root_.empty() ? "/" : root_, os_error_text(entries.error()))));
    }
    push_frame(root_, "", std::move(*entries));
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next == frame.entries.size()) {
        leave_dir(frame, stacks_);
        frames_.pop_back();
        continue;
      }
      const DirEntry entry = frame.entries[frame.next++];
      visit(frame.abs, frame.rel, entry);
    }
    return std::move(files_);
  }

 private:
  void push_frame(std::string abs, std::string rel, std::vector<DirEntry> entries) {
    Frame frame{std::move(abs), std::move(rel), std::move(entries)};
    enter_dir(frame, stacks_, dir_);
    frames_.push_back(std::move(frame));
  }

  // `dir_abs` and `dir_rel` are copies: push_frame may move the frame they came from.
  void visit(std::string dir_abs, std::string dir_rel, const DirEntry& entry) {
    if (entry.name.front() == '.' || entry.type == EntryType::Other) return;
    std::string abs = join(dir_abs, entry.name);
    std::string rel = dir_rel.empty() ? entry.name : join(dir_rel, entry.name);
    if (!text::is_valid_utf8(rel)) {
      log::warn(kTarget, "Skipping path that is not valid UTF-8: {}", text::to_valid_utf8(abs));
      return;
    }
    const bool is_dir = entry.type == EntryType::Dir;
    if (options_.reject && options_.reject(rel)) return;
    if (is_ignored(stacks_, abs, is_dir)) return;
    if (is_dir) {
      Result<std::vector<DirEntry>, int> entries = list_dir(abs);
      if (!entries) {
        log::warn(kTarget, "Walk error: {}: {}", abs, os_error_text(entries.error()));
        return;
      }
      push_frame(std::move(abs), std::move(rel), std::move(*entries));
      return;
    }
    std::string read_path = rel;
    if (entry.type == EntryType::Symlink) {
      std::optional<std::string> target = link_target_inside(dir_, rel);
      if (!target) return;
      if (options_.reject_link_target && options_.reject_link_target(*target)) return;
      read_path = std::move(*target);
    }
    files_.push_back({std::move(abs), std::move(rel), std::move(read_path)});
  }

  std::string root_;
  const safe_file::Root& dir_;
  const WalkOptions& options_;
  IgnoreStacks stacks_;
  std::vector<Frame> frames_;
  std::vector<WalkEntry> files_;
};

}  // namespace

Result<WalkResult> walk_repo(const std::filesystem::path& root, const WalkOptions& options) {
  TW_TRY(canonical, canonical_root(root));
  Result<safe_file::Root> dir =
      safe_file::Root::open(canonical.empty() ? std::string("/") : canonical);
  if (!dir) {
    return fail(Error::index(fmt::format("Cannot read repository root {}: {}",
                                         canonical.empty() ? std::string("/") : canonical,
                                         dir.error().message)));
  }
  Walker walker(canonical, *dir, options);
  TW_TRY(files, walker.run());
  WalkResult result;
  result.root = canonical.empty() ? std::filesystem::path("/") : std::filesystem::path(canonical);
  result.files = std::move(files);
  return result;
}

}  // namespace tw::index
