// The `context` router: an error report goes to the debug context, a review request naming files
// to the review context, anything else to the task context. It only builds the chosen tool's
// arguments and returns that tool's result.
#include "tw/core/text.h"
#include "tw/mcp/arguments.h"
#include "tw/mcp/server.h"

#include "classifiers.h"

#include <algorithm>
#include <array>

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

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  const std::string lowered = text::to_lower(text);
  return std::any_of(phrases.begin(), phrases.end(), [&lowered](std::string_view phrase) {
    return lowered.find(phrase) != std::string::npos;
  });
}

// Line feeds, plus one for a last line without one.
size_t line_count(std::string_view text) {
  const size_t feeds = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (text.empty() || text.back() != '\n' ? 1 : 0);
}

}  // namespace

bool looks_like_error(std::string_view text) {
  if (text.find("at ") != std::string_view::npos && text.find(':') != std::string_view::npos &&
      line_count(text) > 1) {
    return true;
  }
  return contains_any(text, kErrorMarkers);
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

}  // namespace

ToolOutcome McpServer::router_context(const Json& arguments) {
  const std::string task = args::get_string(arguments, "task").value_or(std::string());
  if (routers::looks_like_error(task)) {
    return tool_context_for_debug(
        Json{{"error", task}, {"max_tokens", given_or(arguments, "max_tokens", kDebugBudget)}});
  }
  const Json* files = args::member(arguments, "files");
  if (routers::looks_like_review(task) && files != nullptr && files->is_array()) {
    Json changed = Json::array();
    for (const Json& file : *files) {
      if (file.is_string()) changed.push_back(file);
    }
    if (!changed.empty()) {
      return tool_context_for_review(
          Json{{"changed_files", std::move(changed)},
               {"max_tokens", given_or(arguments, "max_tokens", kReviewBudget)}});
    }
  }
  return tool_context_for_task(
      Json{{"task", task},
           {"files_to_modify", given_or(arguments, "files", Json::array())},
           {"mode", given_or(arguments, "mode", "smart")},
           {"max_tokens", given_or(arguments, "max_tokens", kTaskBudget)}});
}

}  // namespace tw::mcp
