// The process's log: one line per event on standard error, written atomically even from pool
// threads, as "<RFC 3339 UTC time with microseconds> <LEVEL> <target>: <message> name=value ...".
// Until `init_logging` runs every event is discarded. The threshold is INFO unless TARN_WICK_LOG
// names another level ("debug", "info" or "warn", any case) when `init_logging` runs. ANSI colours
// are used unless NO_COLOR is set to a non-empty value.
#pragma once

#include <fmt/format.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::log {

enum class Level { Debug, Info, Warn };

/// One named value of an event, written after the message as name=value.
struct Field {
  std::string_view name;
  std::string value;
};

/// The environment variable that sets the threshold.
inline constexpr std::string_view kLevelVariable = "TARN_WICK_LOG";

/// The level a TARN_WICK_LOG value names: "debug", "info" or "warn", ASCII case ignored; none for
/// any other text.
std::optional<Level> parse_level(std::string_view text);

/// Installs the process-wide logger on standard error, with the threshold TARN_WICK_LOG names
/// (read here, once). An absent or empty value keeps INFO; an unknown one keeps INFO after one
/// WARN line that names it. Safe to call once; later calls are no-ops.
void init_logging();

/// Writes one event when a logger is installed and the level passes the threshold.
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

/// Whether an event at this level would be written (lets callers skip building expensive text).
bool enabled(Level level);

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Debug))
    emit(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Info))
    emit(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(Level::Warn))
    emit(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

/// Formats one line without colour and without the time stamp's value fixed; exposed for tests.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool color,
                        std::string_view timestamp);

/// For tests: while alive, every event at `threshold` and above is kept in `lines()` as
/// "<LEVEL> <target>: <message> fields" (no time stamp, no colour) instead of being written; the
/// previous logger and threshold come back when it dies.
class ScopedCapture {
 public:
  explicit ScopedCapture(Level threshold = Level::Info);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<std::string> lines() const;
};

}  // namespace tw::log
