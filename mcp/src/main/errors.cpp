#include "tw/core/text.h"
#include "tw/mcp/cli.h"

#include <string_view>
#include <vector>

namespace tw::cli {

CliError from_error(const Error& error) {
  CliError cli{to_string(error), {}, error.db};
  if (auto system = cause(error)) cli.causes.push_back(*system);
  return cli;
}

namespace {

// The causes that the text before them does not already show: an IO error's message ends with its
// system error, which would otherwise be printed twice.
std::vector<std::string> new_causes(const CliError& error) {
  std::vector<std::string> causes;
  std::string_view shown = error.message;
  for (const std::string& cause : error.causes) {
    if (cause.empty() || shown.ends_with(cause)) continue;
    causes.push_back(cause);
    shown = cause;
  }
  return causes;
}

}  // namespace

std::string render_error(const CliError& error) {
  // Messages name repository files and symbols: their control characters are shown visibly.
  std::string out = "Error: " + text::visible_controls(error.message) + "\n";
  const std::vector<std::string> causes = new_causes(error);
  if (causes.empty()) return out;
  out += "\nCaused by:\n";
  if (causes.size() == 1) {
    out += "    " + text::visible_controls(causes.front()) + "\n";
    return out;
  }
  for (size_t i = 0; i < causes.size(); ++i) {
    out += "    " + std::to_string(i) + ": " + text::visible_controls(causes[i]) + "\n";
  }
  return out;
}

}  // namespace tw::cli
