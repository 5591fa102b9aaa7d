#include "tw/index/read_policy.h"

#include "tw/core/safe_file.h"
#include "tw/core/try.h"

#include "ignore_stack.h"
#include "join_path.h"

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace tw::index {

namespace {

// The walk's decision on one folder reached from the root, and the ignore files in force inside
// it when it is entered.
struct Folder {
  std::optional<std::string_view> refusal;
  ignore_stack::Stacks stacks;
};

}  // namespace

struct ReadPolicy::State {
  safe_file::Root root;
  /// The root's absolute path without links, "" for "/".
  std::string canonical;
  PathFilter filter;
  /// The ignore files of the root's parents and of the root itself.
  ignore_stack::Stacks at_root;
  /// Each folder examined so far, by root-relative path: every folder is decided, and its
  /// ignore files read, once per policy, so a read costs its own depth at most.
  mutable std::mutex mutex;
  mutable std::unordered_map<std::string, std::shared_ptr<const Folder>> folders;
};

namespace {

bool is_directory(const safe_file::Root& root, const std::string& rel) {
  struct stat info {};
  return ::fstatat(root.fd(), rel.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

// The path filter as the walk asks it: the secret rules, and the patterns that a negation of
// the ignore files overrides.
ignore_stack::Rejects rejects(const PathFilter& filter) {
  return {[&filter](std::string_view path) { return filter.rejects_as_secret(path); },
          [&filter](std::string_view path) { return filter.matches_pattern(path); }};
}

std::string_view refusal_reason(const PathFilter& filter, std::string_view name) {
  return filter.filter_secrets() && is_secret_file_name(name) ? kSecretFile : kIgnored;
}

// The walk's decision on the folder `prefix` (named `part`) below `parent`, and what entering
// it adds: from the cache, or examined and stored.
std::shared_ptr<const Folder> folder_at(const ReadPolicy::State& state, const std::string& prefix,
                                        std::string_view part, const ignore_stack::Stacks& parent) {
  {
    const std::lock_guard lock(state.mutex);
    const auto found = state.folders.find(prefix);
    if (found != state.folders.end()) return found->second;
  }
  auto folder = std::make_shared<Folder>();
  const std::string abs = join_path(state.canonical, prefix);
  const ignore_stack::Verdict verdict =
      ignore_stack::judge(part, prefix, abs, /*is_dir=*/true, parent, rejects(state.filter));
  if (verdict == ignore_stack::Verdict::Out) {
    folder->refusal = refusal_reason(state.filter, part);
  } else {
    folder->stacks = parent;
    ignore_stack::enter_dir(
        abs, prefix, verdict,
        [&](std::string_view name) {
          return safe_file::exists_no_follow(state.root, join_path(prefix, name));
        },
        folder->stacks, state.root);
  }
  const std::lock_guard lock(state.mutex);
  return state.folders.emplace(prefix, std::move(folder)).first->second;
}

// The decision the walk takes on each step down to `rel`: hidden names, the path filter, then
// the ignore files in force there. Folders on the way are decided once per policy.
std::optional<std::string_view> walk_decision(const ReadPolicy::State& state,
                                              std::string_view rel) {
  std::shared_ptr<const Folder> folder;
  std::string prefix;
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t end = rel.find('/', pos);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view part = rel.substr(pos, end - pos);
    const bool last = end == rel.size();
    pos = end + 1;
    if (part.empty()) continue;
    prefix = prefix.empty() ? std::string(part) : join_path(prefix, part);
    const ignore_stack::Stacks& stacks = folder ? folder->stacks : state.at_root;
    if (!last) {
      folder = folder_at(state, prefix, part, stacks);
      if (folder->refusal) return folder->refusal;
      continue;
    }
    const std::string abs = join_path(state.canonical, prefix);
    if (ignore_stack::judge(part, prefix, abs, is_directory(state.root, prefix), stacks,
                            rejects(state.filter)) == ignore_stack::Verdict::Out) {
      return refusal_reason(state.filter, part);
    }
  }
  return std::nullopt;
}

bool has_parent_part(std::string_view rel) {
  size_t pos = 0;
  while (pos <= rel.size()) {
    size_t end = rel.find('/', pos);
    if (end == std::string_view::npos) end = rel.size();
    if (rel.substr(pos, end - pos) == "..") return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

Result<ReadPolicy> ReadPolicy::open(const std::filesystem::path& root,
                                    const std::vector<std::string>& ignore_patterns,
                                    bool filter_secrets) {
  TW_TRY(dir, safe_file::Root::open(root));
  std::string canonical = dir.canonical() == "/" ? std::string() : dir.canonical();
  PathFilter filter = PathFilter::from_repo(root, ignore_patterns, filter_secrets);
  ignore_stack::Stacks stacks = ignore_stack::load_parents(canonical, dir);
  const safe_file::Root& opened = dir;
  ignore_stack::enter_dir(
      canonical.empty() ? std::string() : canonical, "", ignore_stack::Verdict::In,
      [&](std::string_view name) { return safe_file::exists_no_follow(opened, name); }, stacks,
      opened);
  return ReadPolicy(std::shared_ptr<const State>(new State{
      std::move(dir), std::move(canonical), std::move(filter), std::move(stacks), {}, {}}));
}

std::optional<std::string_view> ReadPolicy::refusal(std::string_view rel) const {
  const bool plain = !rel.starts_with('/') && !has_parent_part(rel);
  if (plain) {
    if (auto refused = walk_decision(*state_, rel)) return refused;
  }
  // A link (or a folder on the way that is one) must not lead to a file the walk leaves out,
  // nor may ".." lead to one. What cannot be resolved the read refuses itself.
  Result<std::string> target = safe_file::resolve(state_->root, rel);
  if (!target || (plain && *target == rel)) return std::nullopt;
  return walk_decision(*state_, *target);
}

std::optional<std::string_view> ReadPolicy::refusal_of_resolved(std::string_view rel) const {
  return walk_decision(*state_, rel);
}

const PathFilter& ReadPolicy::filter() const { return state_->filter; }

size_t ReadPolicy::folders_examined() const {
  const std::lock_guard lock(state_->mutex);
  return state_->folders.size();
}

WalkOptions ReadPolicy::walk_options() const {
  WalkOptions walk;
  walk.reject = [policy = *this](std::string_view rel) {
    return policy.filter().rejects_as_secret(rel);
  };
  walk.reject_by_pattern = [policy = *this](std::string_view rel) {
    return policy.filter().matches_pattern(rel);
  };
  // A link's target, its folders included, passes the decision a path there would.
  walk.reject_link_target = [policy = *this](std::string_view target) {
    return policy.refusal_of_resolved(target).has_value();
  };
  return walk;
}

ReadGate read_gate(const std::filesystem::path& root, const Config& config) {
  Result<ReadPolicy> policy = ReadPolicy::open(root, config.ignore_patterns, config.filter_secrets);
  if (!policy) {
    return [message = policy.error().message](std::string_view) -> std::optional<std::string> {
      return message;
    };
  }
  return [policy = std::move(*policy)](std::string_view rel) -> std::optional<std::string> {
    if (auto reason = policy.refusal(rel)) return std::string(*reason);
    return std::nullopt;
  };
}

}  // namespace tw::index
