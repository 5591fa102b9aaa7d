#include "tw/mcp/claude_md.h"
#include "tw/mcp/commands.h"
#include "tw/mcp/file_io.h"

#include <cstdio>
#include <system_error>

namespace tw::cli {

namespace {

constexpr std::string_view kGitignoreBlock = "\n# TarnWick data\n.tarn-wick/\n";

CliError io_failure(int os_error) { return from_error(Error::io(os_error)); }

CommandResult append_to_gitignore(const std::filesystem::path& root) {
  const std::filesystem::path file = root / ".gitignore";
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return {};
  auto text = read_text_file(file);
  if (!text) return fail(from_error(text.error()));
  if (text->find(".tarn-wick/") != std::string::npos) return {};
  std::FILE* out = std::fopen(file.c_str(), "ab");
  if (out == nullptr) return fail(io_failure(errno));
  const bool written =
      std::fwrite(kGitignoreBlock.data(), 1, kGitignoreBlock.size(), out) == kGitignoreBlock.size();
  const int write_error = errno;
  if (std::fclose(out) != 0 || !written) return fail(io_failure(written ? errno : write_error));
  std::printf("Added .tarn-wick/ to .gitignore\n");
  return {};
}

}  // namespace

CommandResult cmd_init(const CommandArgs& args) {
  const std::filesystem::path root(args.root);
  const std::filesystem::path config_path = root / ".tarn-wick.toml";
  std::error_code error;
  if (std::filesystem::exists(config_path, error)) {
    std::printf(".tarn-wick.toml already exists at %s\n", config_path.c_str());
    return {};
  }
  if (auto written = write_file_atomically(config_path, Config::generate_default_config());
      !written) {
    return fail(CliError{"IO error: " + written.error(), {written.error()}});
  }
  std::printf("Created .tarn-wick.toml at %s\n", config_path.c_str());
  ensure_claude_md(root, Config::load(root));
  std::filesystem::create_directories(root / ".tarn-wick", error);
  if (error) return fail(io_failure(error.value()));
  return append_to_gitignore(root);
}

}  // namespace tw::cli
