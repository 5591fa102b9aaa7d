/*
 * Groups paths by folder, lets each folder's neighbours decide whether its headers are C++, and
 * compares that decision between the stored paths and the walk's paths. A header whose folder
 * flipped gets its stored hash blanked. The map's keys are views, so a `Seen` is used only while
 * the paths it was filled from stay alive.
 */
#include "header_folders.h"

#include "tw/parser/source_language.h"

#include <unordered_map>

namespace tw::index::run {
namespace {

using Seen = std::unordered_map<std::string_view, languages::Neighbours>;

void note(std::string_view path, Seen& seen) {
  languages::note_neighbour(path, seen[languages::folder_of(path)]);
}

std::unordered_set<std::string> deciding_cpp(const Seen& seen) {
  // Each deciding folder is copied into an owned string, since the views in `seen` do not outlive
  // the call's paths.
  std::unordered_set<std::string> folders;
  for (const auto& [folder, neighbours] : seen) {
    if (languages::headers_cpp(neighbours)) folders.emplace(folder);
  }
  return folders;
}

}  // namespace

std::unordered_set<std::string> cpp_header_folders(const std::vector<std::string>& paths) {
  Seen seen;
  for (const std::string& path : paths) note(path, seen);
  return deciding_cpp(seen);
}

bool cpp_beside(const std::unordered_set<std::string>& folders, std::string_view path) {
  // A path that is not a C header is false at once; otherwise an owned string is built for the
  // lookup in the set.
  return languages::is_c_header(path) &&
         folders.count(std::string(languages::folder_of(path))) != 0;
}

void forget_relanguaged_headers(const std::unordered_set<std::string>& found_folders,
                                StoredHashes& stored) {
  Seen seen;
  for (const auto& [path, hash] : stored) note(path, seen);
  const std::unordered_set<std::string> stored_folders = deciding_cpp(seen);
  for (auto& [path, hash] : stored) {
    // Only a differing decision clears the hash: C++ then and C now, or the other way round.
    if (cpp_beside(stored_folders, path) != cpp_beside(found_folders, path)) hash.clear();
  }
}

}  // namespace tw::index::run
