/*
 * Walks a repository root depth first without recursion, using a stack of frames that each hold
 * one directory's entries sorted by name, so files come out in a fixed order. Each entry is judged
 * against ignore stacks that grow on entering a directory and shrink on leaving it. Hidden names
 * and entries other than files, directories and links are passed over. A link counts only when it
 * ends at a regular file inside the root, which then becomes the path to read. Names that are not
 * valid UTF-8 are set aside for the caller.
 */
#include "tw/index/walk.h"

#include "tw/core/log.h"
#include "tw/core/safe_file.h"
#include "tw/core/text.h"
#include "tw/core/try.h"
#include "tw/index/repo_root.h"

#include "ignore_stack.h"
#include "join_path.h"
#include "log_targets.h"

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

constexpr std::string_view kTarget = log_targets::index::kIndexer;

struct DirClose {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

enum class EntryType { File, Dir, Symlink, Other };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;
};

// One directory being walked, with what entering it added to the ignore stacks.
struct Frame {
  std::string abs;
  std::string rel;
  std::vector<DirEntry> entries;
  size_t next = 0;
  ignore_stack::Entered entered;
};

// Trusts d_type when the filesystem fills it in. On DT_UNKNOWN it falls back to lstat, which does
// not follow links; a failed lstat gives Other, which visit ignores.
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
  if (::lstat(join_path(dir, entry.d_name).c_str(), &info) != 0) return EntryType::Other;
  if (S_ISREG(info.st_mode)) return EntryType::File;
  if (S_ISDIR(info.st_mode)) return EntryType::Dir;
  if (S_ISLNK(info.st_mode)) return EntryType::Symlink;
  return EntryType::Other;
}

// The entries of one directory sorted by name, or the errno of the failure.
Result<std::vector<DirEntry>, int> list_dir(const std::string& dir) {
  // An empty string stands for the filesystem root, since canonical_root turns "/" into "".
  DirPtr handle(::opendir(dir.empty() ? "/" : dir.c_str()));
  if (!handle) return fail(errno);
  std::vector<DirEntry> entries;
  for (;;) {
    // Reset so that a null from readdir can be told apart: the end of the listing leaves errno at
    // 0, a failure sets it.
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
  // Sorting makes the walk order independent of the order readdir returns.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool has_entry(const std::vector<DirEntry>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const DirEntry& e) { return e.name == name; });
}

Result<std::string> canonical_root(const std::filesystem::path& root) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(root.c_str(), nullptr), &::free);
  if (!resolved) {
    return fail(unreadable_root(root.native(), os_error_text(errno)));
  }
  std::string path = resolved.get();
  // The root "/" is kept as the empty string; every use below maps empty back to "/" where a real
  // path is needed.
  if (path == "/") path.clear();
  return path;
}

// The root-relative path of a symbolic link's final target when it is a regular file inside the
// root; none otherwise.
std::optional<std::string> link_target_inside(const safe_file::Root& root, const std::string& rel) {
  Result<std::string> target = safe_file::resolve(root, rel);
  // An empty target, the root itself, is not a file to read.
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
    // Ignore rules from the parent directories are loaded before the root is listed.
    stacks_ = ignore_stack::load_parents(root_, dir_);
    Result<std::vector<DirEntry>, int> entries = list_dir(root_);
    if (!entries) {
      return fail(unreadable_root(root_.empty() ? "/" : root_, os_error_text(entries.error())));
    }
    push_frame(root_, "", ignore_stack::Verdict::In, std::move(*entries));
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      // Once every entry is visited, leaving undoes what entering added to the stacks, then the
      // frame goes.
      if (frame.next == frame.entries.size()) {
        ignore_stack::leave_dir(std::move(frame.entered), stacks_);
        frames_.pop_back();
        continue;
      }
      // Copied, and the cursor advanced, before visit: visit may push a frame, which can
      // reallocate frames_ and leave frame dangling.
      const DirEntry entry = frame.entries[frame.next++];
      visit(frame.abs, frame.rel, entry);
    }
    return std::move(files_);
  }

  std::vector<std::string> take_not_utf8() { return std::move(not_utf8_); }

 private:
  void push_frame(std::string abs, std::string rel, ignore_stack::Verdict verdict,
                  std::vector<DirEntry> entries) {
    Frame frame{std::move(abs), std::move(rel), std::move(entries), 0, {}};
    const std::vector<DirEntry>& listed = frame.entries;
    // The callback checks names against this directory's listing; listed stays valid because
    // enter_dir returns before the frame is moved.
    frame.entered = ignore_stack::enter_dir(
        frame.abs, frame.rel, verdict,
        [&](std::string_view name) { return has_entry(listed, name); }, stacks_, dir_);
    frames_.push_back(std::move(frame));
  }

  // `dir_abs` and `dir_rel` are copies: push_frame may move the frame they came from.
  void visit(std::string dir_abs, std::string dir_rel, const DirEntry& entry) {
    // A leading dot hides the entry and, for a directory, its whole subtree.
    if (entry.name.front() == '.' || entry.type == EntryType::Other) return;
    std::string abs = join_path(dir_abs, entry.name);
    std::string rel = dir_rel.empty() ? entry.name : join_path(dir_rel, entry.name);
    // A directory with a bad name is logged here. A file with one is collected for the caller, who
    // decides whether to name it.
    if (!text::is_valid_utf8(rel)) {
      if (entry.type == EntryType::Dir) {
        log::warn(kTarget, "Skipping path that is not valid UTF-8: {}", text::to_valid_utf8(abs));
      } else {
        not_utf8_.push_back(text::to_valid_utf8(abs));
      }
      return;
    }
    const bool is_dir = entry.type == EntryType::Dir;
    const ignore_stack::Verdict verdict = ignore_stack::judge(
        entry.name, rel, abs, is_dir, stacks_, {options_.reject, options_.reject_by_pattern});
    // An Out verdict on a directory drops everything below it.
    if (verdict == ignore_stack::Verdict::Out) return;
    if (is_dir) {
      Result<std::vector<DirEntry>, int> entries = list_dir(abs);
      // Unlike the root, a subdirectory that cannot be listed only costs a warning.
      if (!entries) {
        log::warn(kTarget, "Walk error: {}: {}", abs, os_error_text(entries.error()));
        return;
      }
      push_frame(std::move(abs), std::move(rel), verdict, std::move(*entries));
      return;
    }
    std::string read_path = rel;
    if (entry.type == EntryType::Symlink) {
      // A link whose target is not a regular file inside the root, or whose target
      // reject_link_target refuses, is dropped.
      std::optional<std::string> target = link_target_inside(dir_, rel);
      if (!target) return;
      if (options_.reject_link_target && options_.reject_link_target(*target)) return;
      read_path = std::move(*target);
    }
    // The read path is the relative path, or for a link, its target relative to the root.
    files_.push_back({std::move(abs), std::move(rel), std::move(read_path)});
  }

  std::string root_;
  const safe_file::Root& dir_;
  const WalkOptions& options_;
  ignore_stack::Stacks stacks_;
  std::vector<Frame> frames_;
  std::vector<WalkEntry> files_;
  // The files left out for a name that is not valid UTF-8, for the caller to name.
  std::vector<std::string> not_utf8_;
};

}  // namespace

Result<WalkResult> walk_repo(const std::filesystem::path& root, const WalkOptions& options) {
  TW_TRY(canonical, canonical_root(root));
  Result<safe_file::Root> dir =
      safe_file::Root::open(canonical.empty() ? std::string("/") : canonical);
  if (!dir) {
    return fail(unreadable_root(canonical.empty() ? "/" : canonical, dir.error().message));
  }
  // The walker keeps references to dir and options, both of which outlive run.
  Walker walker(canonical, *dir, options);
  TW_TRY(files, walker.run());
  WalkResult result;
  result.root = canonical.empty() ? std::filesystem::path("/") : std::filesystem::path(canonical);
  result.files = std::move(files);
  result.not_utf8 = walker.take_not_utf8();
  return result;
}

}  // namespace tw::index
