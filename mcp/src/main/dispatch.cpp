#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tw/mcp/cli.h"

namespace tw::cli {

namespace {

// Every command word the executable knows; those not listed in `run` are not built yet.
constexpr std::string_view kKnownCommands[] = {
    "serve",    "mcp",     "index",   "bench",  "trace",    "dead-code",   "hot-spots",
    "duplicates", "status", "stats",  "gain",   "search",   "skeleton",    "analyze",
    "init",     "discover", "doctor", "update", "self-update", "setup-agents"};

bool is_known(std::string_view word) {
  for (std::string_view known : kKnownCommands) {
    if (known == word) return true;
  }
  return false;
}

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void write_err(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace

std::string get_repo_path(const std::vector<std::string>& args, size_t k) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--repo") return args[i + 1];
  }
  if (k < args.size() && (args[k].empty() || args[k][0] != '-')) return args[k];
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (!error) return cwd.string();
  return ".";
}

std::optional<std::string> get_flag(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  for (const std::string& arg : args) {
    if (arg == flag) return true;
  }
  return false;
}

int run(const std::vector<std::string>& args) {
  const std::string command = args.size() < 2 ? "serve" : args[1];
  if (command == "version" || command == "--version" || command == "-v") {
    write_out(kVersionLine);
    write_out("\n");
    return 0;
  }
  if (command == "help" || command == "--help" || command == "-h") {
    write_out(usage_text());
    return 0;
  }
  if (!is_known(command)) {
    write_err("Unknown command: " + command + "\n");
    write_out(usage_text());
    return 1;
  }
  write_err("Error: the '" + command + "' command is not available in this build yet\n");
  return 1;
}

}  // namespace tw::cli
