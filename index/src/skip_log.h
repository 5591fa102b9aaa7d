// The files an index run leaves out by a limit or a rule: each one counted, and named in one WARN
// with its reason up to a bound, then one WARN with the number of the rest. Used on the caller's
// thread only.
#pragma once

#include "tw/index/indexer.h"

#include <cstdint>
#include <string>

namespace tw::index::run {

/// Files named one by one in a run; the rest are only counted.
inline constexpr uint64_t kNamedSkips = 20;

/// A line longer than this many bytes marks a file as minified or generated: it is not indexed.
inline constexpr uint64_t kMaxLineBytes = 5000;

class SkipLog {
 public:
  explicit SkipLog(IndexStats& stats) : stats_(stats) {}

  /// Counts one skipped file; `line` names it and the reason.
  void skip(const std::string& line);
  /// Logs the number of the skipped files that were not named, if any.
  void finish() const;

 private:
  IndexStats& stats_;
  uint64_t named_ = 0;
  uint64_t unnamed_ = 0;
};

/// The line that names a file skipped for a line over `kMaxLineBytes`.
std::string minified_skip(const std::string& path, uint64_t longest_line);

}  // namespace tw::index::run
