// The `context` router: an error report goes to the debug context, a review request naming files
// to the review context, anything else to the task context. It only builds the chosen tool's
// arguments and returns that tool's result.
#include "tw/core/config.h"
#include "tw/core/regex.h"
#include "tw/core/text.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/tool_handlers.h"

#include "classifiers.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tw::mcp {
namespace routers {
namespace {

constexpr std::array<std::string_view, 15> kErrorMarkers = {
    "error:",          "typeerror:",
    "referenceerror:", "syntaxerror:",
    "panic!",          "traceback",
    "exception",       "stack trace",
    "failed with",     "cannot read property",
    "is not defined",  "is not a function",
    "null pointer",    "segfault",
    "core dumped",
};
constexpr std::array<std::string_view, 7> kReviewPhrases = {
    "review",    "check the changes", "what changed",        "diff",
    "pr review", "code review",       "look at the changes",
};

bool is_ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether the marker found at `at` of `text` stands as a word of its own: no letter or digit
// joins it on either side, unless a capital starts a new word there ("TypeError:",
// "NullPointerException", "ExceptionInInitializerError"). "gentraceback" holds no marker.
bool stands_alone(std::string_view text, size_t at, size_t size) {
  const bool starts = at == 0 || !is_ascii_alnum(text[at - 1]) || is_ascii_upper(text[at]);
  const size_t end = at + size;
  const bool ends = end >= text.size() || !is_ascii_alnum(text[end - 1]) ||
                    !is_ascii_alnum(text[end]) || is_ascii_upper(text[end]);
  return starts && ends;
}

// Whether one of the markers (lower-case ASCII) occurs in the text as a word of its own.
template <size_t N>
bool has_marker_word(std::string_view text, const std::array<std::string_view, N>& markers) {
  const std::string lowered = text::to_ascii_lower(text);
  for (std::string_view marker : markers) {
    for (size_t at = lowered.find(marker); at != std::string::npos;
         at = lowered.find(marker, at + 1)) {
      if (stands_alone(text, at, marker.size())) return true;
    }
  }
  return false;
}

// The shapes of a Go panic ("panic: ..." opening a line, "goroutine 1 [running]:") and of a Rust
// panic ("thread 'main' panicked at src/x.rs:19:9:"), which name no marker word.
bool has_panic_shape(std::string_view text) {
  static const regex::Regex kShapes =
      regex::compile(R"((?m)^panic: |^goroutine \d+ \[|^thread '[^'\n]*' panicked at )",
                     /*unicode_classes=*/false);
  return kShapes != nullptr &&
         RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *kShapes);
}

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  const std::string lowered = text::to_lower(text);
  return std::any_of(phrases.begin(), phrases.end(), [&lowered](std::string_view phrase) {
    return lowered.find(phrase) != std::string::npos;
  });
}

}  // namespace

bool looks_like_error(std::string_view text) {
  if (text.find("at ") != std::string_view::npos && text.find(':') != std::string_view::npos &&
      text::count_lines(text) > 1) {
    return true;
  }
  return has_panic_shape(text) || has_marker_word(text, kErrorMarkers);
}

bool looks_like_review(std::string_view text) { return contains_any(text, kReviewPhrases); }

}  // namespace routers

namespace {

constexpr uint64_t kDebugBudget = 12000;
constexpr uint64_t kReviewBudget = 12000;
constexpr uint64_t kTaskBudget = 16000;

// The member when the key is present (whatever its value), else the default.
Json given_or(const Json& arguments, std::string_view key, Json fallback) {
  const Json* value = args::member(arguments, key);
  return value != nullptr ? *value : fallback;
}

// A route's default budget: the configured `max_context_tokens` when the file sets it, else the
// route's own.
uint64_t default_budget(const Config& config, uint64_t route_budget) {
  return config.sets("max_context_tokens") ? config.max_context_tokens : route_budget;
}

}  // namespace

ToolOutcome router_context(const ToolContext& ctx, const Json& arguments) {
  const std::string task = args::get_string(arguments, "task").value_or(std::string());
  if (routers::looks_like_error(task)) {
    return tool_context_for_debug(
        ctx, Json{{"error", task},
                  {"max_tokens",
                   given_or(arguments, "max_tokens", default_budget(ctx.config(), kDebugBudget))}});
  }
  const Json* files = args::member(arguments, "files");
  if (routers::looks_like_review(task) && files != nullptr && files->is_array()) {
    Json changed = Json::array();
    for (const Json& file : *files) {
      if (file.is_string()) changed.push_back(file);
    }
    if (!changed.empty()) {
      return tool_context_for_review(
          ctx, Json{{"changed_files", std::move(changed)},
                    {"max_tokens", given_or(arguments, "max_tokens",
                                            default_budget(ctx.config(), kReviewBudget))}});
    }
  }
  return tool_context_for_task(
      ctx, Json{{"task", task},
                {"files_to_modify", given_or(arguments, "files", Json::array())},
                {"mode", given_or(arguments, "mode", "smart")},
                {"max_tokens",
                 given_or(arguments, "max_tokens", default_budget(ctx.config(), kTaskBudget))}});
}

}  // namespace tw::mcp
