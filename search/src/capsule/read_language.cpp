#include "tw/search/read_language.h"

#include "tw/parser/source_language.h"
#include "tw/store/files.h"

#include <string>
#include <vector>

namespace tw::search {
namespace {

// Whether the files beside the ".h" file at `rel` make it C++ (`languages::headers_cpp`), as the
// index's walk decides it from the names it keeps. False when the folder cannot be listed.
bool cpp_beside(const safe_file::Root& root, std::string_view rel, const ReadGate& gate) {
  const std::string_view folder = languages::folder_of(rel);
  Result<std::vector<std::string>> names = safe_file::list_names(root, folder);
  if (!names) return false;
  languages::Neighbours seen;
  for (const std::string& name : *names) {
    if (name.front() == '.') continue;
    const std::string path = folder.empty() ? name : std::string(folder) + "/" + name;
    if (gate && gate(path)) continue;
    languages::note_neighbour(path, seen);
  }
  return languages::headers_cpp(seen);
}

}  // namespace

IndexedLanguage stored_languages(Database& db, int64_t repo_id) {
  return [&db, repo_id](std::string_view rel) -> std::optional<Language> {
    auto row = store::files::get_file(db, repo_id, rel);
    if (!row || !*row) return std::nullopt;
    return (*row)->language;
  };
}

std::optional<Language> read_language(const safe_file::Root& root, std::string_view rel,
                                      std::string_view text, const IndexedLanguage& indexed,
                                      const ReadGate& gate) {
  bool cpp = false;
  if (languages::is_c_header(rel)) {
    const std::optional<Language> stored = indexed ? indexed(rel) : std::nullopt;
    cpp = stored ? *stored == Language::Cpp : cpp_beside(root, rel, gate);
  }
  return languages::source_language(rel, text, cpp);
}

}  // namespace tw::search
