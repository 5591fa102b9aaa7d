// Ignore files and git configuration of any bytes: the first line is a path, the rest the file's
// text, read as a gitignore file, as `.tarn-wickignore` lines and as git configuration. Parsing
// and matching never crash or hang.
#include "tw/index/path_filter.h"

#include "git_config.h"
#include "gitignore.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view path = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? "" : input.substr(split + 1);
  const tw::index::gitignore::Matcher matcher = tw::index::gitignore::parse("/r", text);
  (void)tw::index::gitignore::match(matcher, path, false);
  (void)tw::index::gitignore::match(matcher, path, true);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  const tw::index::PathFilter filter(lines, true);
  (void)filter.should_ignore(path);
  (void)filter.rejects_as_secret(path);
  (void)tw::index::git_config::find_excludes_file(text);
  return 0;
}
