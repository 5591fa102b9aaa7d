/*
 * Gives each test its own folder, created by mkdtemp under the system temporary folder. Files are
 * written, read and removed by paths relative to that root. The destructor deletes the whole tree
 * and ignores errors.
 */
#include "tw/testing/temp_repo.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <system_error>

namespace tw::testing {

TempRepo::TempRepo() {
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards the string is the new folder's
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / "tw-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempRepo::TempRepo(std::initializer_list<std::pair<std::string_view, std::string_view>> files)
    : TempRepo() {
  for (const auto& [relative, content] : files) write(relative, content);
}

TempRepo::~TempRepo() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempRepo::write(std::string_view relative, std::string_view content) const {
  const std::filesystem::path file = root_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempRepo::read(std::string_view relative) const {
  // Reading a file that does not exist yields empty text.
  std::ifstream in(root_ / relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void TempRepo::remove(std::string_view relative) const {
  std::error_code ignored;
  // Removes folders with their contents; a missing path is not an error.
  std::filesystem::remove_all(root_ / relative, ignored);
}

}  // namespace tw::testing
