#include "tw/mcp/cli.h"

namespace tw::cli {

CliError from_error(const Error& error) {
  CliError cli{to_string(error), {}};
  if (auto system = cause(error)) cli.causes.push_back(*system);
  return cli;
}

std::string render_error(const CliError& error) {
  std::string out = "Error: " + error.message + "\n";
  if (error.causes.empty()) return out;
  out += "\nCaused by:\n";
  if (error.causes.size() == 1) {
    out += "    " + error.causes.front() + "\n";
    return out;
  }
  for (size_t i = 0; i < error.causes.size(); ++i) {
    out += "    " + std::to_string(i) + ": " + error.causes[i] + "\n";
  }
  return out;
}

}  // namespace tw::cli
