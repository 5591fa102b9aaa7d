// TempRepo: a fresh temporary directory filled with files from an initializer list, removed with
// the object. For tests only.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tw::testing {

class TempRepo {
 public:
  TempRepo();
  TempRepo(std::initializer_list<std::pair<std::string_view, std::string_view>> files);
  ~TempRepo();
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

  /// Writes (or overwrites) a file, creating its parent directories.
  void write(std::string_view relative, std::string_view content) const;
  std::string read(std::string_view relative) const;
  void remove(std::string_view relative) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tw::testing
