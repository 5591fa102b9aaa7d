/*
 * Writes levelled log lines to standard error through one spdlog sink held in the process-wide
 * LoggerState. init_logging installs that sink once, reading the colour choice and threshold from
 * the environment. emit filters by threshold, builds the payload with control characters made
 * visible, and hands a log_msg straight to the sink, with the target carried as the logger name.
 * LineFormatter renders lines both for that sink and for format_line. ScopedCapture swaps in a
 * CaptureSink and puts back the earlier sink and threshold when destroyed.
 */
#include "tw/core/log.h"

#include "tw/core/text.h"

#include "log_targets.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

namespace tw::log {

namespace {

constexpr std::string_view kTarget = log_targets::core::kLog;
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";

// Level texts are padded to five characters so that the columns after them line up, as in " INFO"
// and "DEBUG".
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
  }
  return " INFO";
}

std::string_view level_color(Level level) {
  switch (level) {
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
  }
  return "";
}

// Anything at or below debug, such as trace, counts as Debug; anything above info, such as error
// and critical, counts as Warn.
Level from_spdlog(spdlog::level::level_enum level) {
  if (level <= spdlog::level::debug) return Level::Debug;
  if (level == spdlog::level::info) return Level::Info;
  return Level::Warn;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
  }
  return spdlog::level::info;
}

// Whole seconds go through gmtime_r, which gives UTC and is thread-safe; the remaining
// microseconds become six digits, so a time ending in 123456 µs shows as ".123456Z".
std::string rfc3339_micros(std::chrono::system_clock::time_point time) {
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     micros % 1000000);
}

// Renders the whole line; the target travels in the message's logger name and the payload already
// holds the message and its fields.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool color) : color_(color) {}

  // The timestamp comes from when the message was made, not from when it is formatted.
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const std::string line = render(msg, color_, rfc3339_micros(msg.time));
    dest.append(line.data(), line.data() + line.size());
  }

  // The clone keeps the colour setting.
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>(color_);
  }

  // Layout is "[timestamp ]LEVEL target: payload" plus a newline, with the timestamp omitted when
  // empty; colour codes wrap only the timestamp, the level and the target. Warn with target "a"
  // and payload "m", uncoloured and without a timestamp, gives " WARN a: m" and a newline.
  static std::string render(const spdlog::details::log_msg& msg, bool color,
                            std::string_view timestamp) {
    const Level level = from_spdlog(msg.level);
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view payload(msg.payload.data(), msg.payload.size());
    std::string line;
    if (!timestamp.empty()) {
      if (color) line += kDim;
      line += timestamp;
      if (color) line += kReset;
      line += ' ';
    }
    if (color) line += level_color(level);
    line += level_text(level);
    if (color) line += kReset;
    line += ' ';
    if (color) line += kDim;
    line += target;
    line += ':';
    if (color) line += kReset;
    line += ' ';
    line += payload;
    line += '\n';
    return line;
  }

 private:
  bool color_;
};

// Keeps every line (without time stamp or colour) for tests.
class CaptureSink final : public spdlog::sinks::sink {
 public:
  // The trailing newline that render always adds is dropped; the lock is there because the sink
  // may be called from several threads.
  void log(const spdlog::details::log_msg& msg) override {
    std::string line = LineFormatter::render(msg, /*color=*/false, /*timestamp=*/"");
    line.pop_back();
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // Flushing, patterns and formatters are ignored, so captured lines are always plain and never
  // carry timestamps.
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  // Returns a copy taken under the lock, so the caller never sees the vector while it is changing.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The process-wide logger: the one piece of global state, installed at most once by
// init_logging (tests may swap in a capture sink).
struct LoggerState {
  // Guards sink, capture, saved and saved_threshold; active and threshold are atomic so that
  // enabled can read them without the lock.
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::sink> sink;
  std::shared_ptr<CaptureSink> capture;
  // The sink in place before a capture began, restored when the capture ends.
  std::shared_ptr<spdlog::sinks::sink> saved;
  Level saved_threshold = Level::Info;
  // False until init_logging or a capture runs, so every message before then is dropped.
  std::atomic<bool> active{false};
  std::atomic<Level> threshold{Level::Info};
};

// A function-local static is built on first use, and that first construction is thread-safe.
LoggerState& state() {
  static LoggerState instance;
  return instance;
}

// Returns a shared_ptr copy taken under the lock, which keeps the sink alive for a log call even
// if a capture swaps it out meanwhile.
std::shared_ptr<spdlog::sinks::sink> current_sink() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.sink;
}

// The message and its fields, control characters shown visibly: they carry repository text (file
// and binding names), which must neither break the line nor drive the terminal.
std::string payload_with_fields(std::string_view message, std::initializer_list<Field> fields) {
  // Fields are appended as " name=value" without quoting; for example, message "Indexed" with a
  // field path of a/b gives "Indexed path=a/b", and only then are control characters made visible.
  std::string payload(message);
  for (const Field& field : fields) {
    payload += ' ';
    payload += field.name;
    payload += '=';
    payload += field.value;
  }
  return text::visible_controls(payload);
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  return std::nullopt;
}

void init_logging() {
  std::optional<std::string> unknown_level;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // A second call changes nothing; an active capture also counts as an installed sink, so
    // init_logging then returns early.
    if (s.sink) return;
    const char* no_color = std::getenv("NO_COLOR");
    // Colour codes only for a person at a terminal, never into a file or a pipe.
    const bool color = (no_color == nullptr || no_color[0] == '\0') && ::isatty(2) == 1;
    const char* named = std::getenv(std::string(kLevelVariable).c_str());
    const std::string_view level_text = named == nullptr ? std::string_view() : named;
    const std::optional<Level> level = parse_level(level_text);
    // An unset or empty variable silently gives Info; a non-empty value that does not parse is
    // kept so it can be reported.
    if (!level && !level_text.empty()) unknown_level = std::string(level_text);
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(std::make_unique<LineFormatter>(color));
    // The sink accepts every level, so the threshold in LoggerState is the only filter.
    sink->set_level(spdlog::level::debug);
    s.sink = std::move(sink);
    s.threshold = level.value_or(Level::Info);
    s.active = true;
  }
  // The warning is emitted only after the block's lock is released, because emit takes the same
  // non-recursive mutex in current_sink.
  if (unknown_level) {
    emit(Level::Warn, kTarget, "Unknown log level, using INFO", {{kLevelVariable, *unknown_level}});
  }
}

// Compares levels by their enum order against the threshold; while inactive, nothing is enabled.
bool enabled(Level level) {
  const LoggerState& s = state();
  return s.active.load() && level >= s.threshold.load();
}

void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields) {
  // Checked before the payload is built, so disabled levels cost no formatting.
  if (!enabled(level)) return;
  auto sink = current_sink();
  if (!sink) return;
  const std::string payload = payload_with_fields(message, fields);
  // The target goes in as the logger name, which LineFormatter::render reads back; no spdlog
  // logger is involved.
  spdlog::details::log_msg msg(
      spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
      spdlog::string_view_t(payload.data(), payload.size()));
  sink->log(msg);
  // Warnings are flushed at once so they reach standard error without waiting for the buffer.
  if (level == Level::Warn) sink->flush();
}

// Renders the same line as the sink would, without touching any logger state or threshold.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool color,
                        std::string_view timestamp) {
  const std::string payload = payload_with_fields(message, fields);
  spdlog::details::log_msg msg(
      spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
      spdlog::string_view_t(payload.data(), payload.size()));
  return LineFormatter::render(msg, color, timestamp);
}

// Saves the current sink and threshold, then activates capture even if init_logging never ran.
ScopedCapture::ScopedCapture(Level threshold) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.capture = std::make_shared<CaptureSink>();
  s.saved = s.sink;
  s.saved_threshold = s.threshold.load();
  s.sink = s.capture;
  s.threshold = threshold;
  s.active = true;
}

ScopedCapture::~ScopedCapture() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.sink = s.saved;
  s.threshold = s.saved_threshold;
  s.saved.reset();
  s.capture.reset();
  // If no sink was installed before the capture, logging becomes inactive again.
  s.active = static_cast<bool>(s.sink);
}

// The capture pointer is copied under the state lock and read outside it, since CaptureSink locks
// its own mutex.
std::vector<std::string> ScopedCapture::lines() const {
  auto& s = state();
  std::shared_ptr<CaptureSink> capture;
  {
    std::lock_guard lock(s.mutex);
    capture = s.capture;
  }
  return capture ? capture->lines() : std::vector<std::string>{};
}

}  // namespace tw::log
