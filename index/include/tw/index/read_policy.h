// Whether a repository file may be read on someone's behalf: the decision the index run takes
// about the files it reads (the path filter's secret rules and patterns, hidden names, `.ignore`
// and git's ignore files), for one root-relative path, its folders and, when it leads through
// links, its target and the target's folders too. A refused path is never opened. Each folder
// is decided once per policy (its ignore files read once), so a policy sees the ignore files as
// they were when it first met them: open one per request. Copies share one state, safe to use
// from several threads at once.
#pragma once

#include "tw/core/config.h"
#include "tw/core/error.h"
#include "tw/core/read_gate.h"
#include "tw/core/result.h"
#include "tw/index/path_filter.h"
#include "tw/index/walk.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::index {

/// The reasons of a refusal, as answers name them ("Skipped .env: secret file").
inline constexpr std::string_view kSecretFile = "secret file";
inline constexpr std::string_view kIgnored = "ignored";

class ReadPolicy {
 public:
  /// The policy of the repository at `root` with the configured ignore patterns and secret
  /// flag (as `PathFilter::from_repo`). An Io error when the root cannot be opened.
  static Result<ReadPolicy> open(const std::filesystem::path& root,
                                 const std::vector<std::string>& ignore_patterns,
                                 bool filter_secrets);

  /// Why `rel` (root-relative, in stored form) must not be read: `kSecretFile` or `kIgnored`;
  /// none when it may. The empty path (the root) and paths that cannot be resolved are left to
  /// the read, which refuses them with its own error.
  std::optional<std::string_view> refusal(std::string_view rel) const;

  /// As `refusal`, for `rel` alone, without following links: what the walk asks of a link's
  /// target, which it has resolved already.
  std::optional<std::string_view> refusal_of_resolved(std::string_view rel) const;

  const PathFilter& filter() const;

  /// How many folders the policy has decided so far.
  size_t folders_examined() const;

  /// The walk of an index run: paths the filter rejects are left out, and a link whose target
  /// (its folders included) the policy refuses. The options share this policy's state.
  WalkOptions walk_options() const;

  struct State;

 private:
  explicit ReadPolicy(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

/// The read decision of the repository at `root` under `config` (ignore patterns, secret rules,
/// ignore files) as a gate for the reader of repository files; a policy opened here answers its
/// calls. When the decision cannot be made (the root cannot be opened) every path is refused.
ReadGate read_gate(const std::filesystem::path& root, const Config& config);

}  // namespace tw::index
