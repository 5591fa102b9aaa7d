/*
 * Reads the command line without a full parser. Positional arguments are what remains once known
 * flags and options with values are removed, and a single flag is found by scanning the whole
 * list. The repository path comes from --repo, else a positional argument, else the working
 * directory. parse_float accepts only plain decimal text that strtod consumes whole.
 */
#include "tw/mcp/cli.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tw::cli {

namespace {

bool is_presence_flag(std::string_view arg) {
  return arg == "--json" || arg == "--include-exported";
}

bool is_value_option(std::string_view arg) {
  return arg == "--repo" || arg == "--detail" || arg == "--depth" || arg == "--limit" ||
         arg == "--threshold";
}

}  // namespace

std::vector<std::string> positional_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    // i >= 2 keeps the program name and the command word even when they look like options.
    if (i >= 2 && is_presence_flag(args[i])) continue;
    if (i >= 2 && is_value_option(args[i])) {
      // {prog, graph, --limit, 5, src} keeps {prog, graph, src}; a value such as "--json" after
      // --depth is skipped too.
      ++i;  // its value, whatever it looks like
      continue;
    }
    kept.push_back(args[i]);
  }
  return kept;
}

std::string get_repo_path(const std::vector<std::string>& args, size_t k) {
  // --repo anywhere wins over a positional; a --repo as the last argument has no value and is
  // ignored.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--repo") return args[i + 1];
  }
  const std::vector<std::string> positions = positional_arguments(args);
  // A positional that starts with '-' (an unknown option) is not taken as the path; an empty one
  // is.
  if (k < positions.size() && (positions[k].empty() || positions[k][0] != '-')) {
    return positions[k];
  }
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  if (!error) return cwd.string();
  // "." when the working directory cannot be found.
  return ".";
}

std::optional<std::string> get_flag(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != flag) continue;
    // Only the first occurrence counts, and its value is whatever follows it, even another flag.
    if (i + 1 < args.size()) return args[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  for (const std::string& arg : args) {
    if (arg == flag) return true;
  }
  return false;
}

std::optional<double> parse_float(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Only plain decimal forms: no white space, no hexadecimal, no "nan(...)" payloads.
  for (char c : text) {
    // The letters cover inf, infinity and nan in either case; "0x10" fails on x.
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' ||
                         c == 'E' ||
                         std::string_view("infatyINFATY").find(c) != std::string_view::npos;
    if (!allowed) return std::nullopt;
  }
  const std::string owned(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(owned.c_str(), &end);
  // Text strtod stops inside is rejected: "1.2.3" stops at the second dot, and "e5" is not
  // consumed at all.
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  return value;
}

}  // namespace tw::cli
