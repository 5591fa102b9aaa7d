/*
 * Counts every skipped file in the run's stats and logs a WARN for each of the first kNamedSkips.
 * Later skips are only tallied for the single line of finish.
 */
#include "skip_log.h"

#include "tw/core/log.h"

#include "run_log.h"

namespace tw::index::run {

void SkipLog::skip(const std::string& line) {
  ++stats_.files_skipped;
  // With kNamedSkips at 20, the 21st skip and every later one land here.
  if (named_ == kNamedSkips) {
    ++unnamed_;
    return;
  }
  ++named_;
  log::warn(kTarget, "{}", line);
}

void SkipLog::finish() const {
  if (unnamed_ != 0) log::warn(kTarget, "{} more files skipped, not named", unnamed_);
}

std::string minified_skip(const std::string& path, uint64_t longest_line) {
  return fmt::format("Skipping minified or generated file (a line of {} bytes, over {}): {}",
                     longest_line, kMaxLineBytes, path);
}

}  // namespace tw::index::run
