// The language of a ".h" file by its neighbours, for an index run: the folders whose headers are
// C++ because the files beside them are C++ sources and no C source, decided from the names the
// walk kept. A header whose folder changed its mind since the last run counts as changed, so that
// an incremental run stores what a clean run would.
#pragma once

#include "read_step.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw::index::run {

/// The folders, among those of `paths`, whose ".h" files are C++ by their neighbours.
std::unordered_set<std::string> cpp_header_folders(const std::vector<std::string>& paths);

/// Whether the ".h" file at `path` is C++ by its neighbours, given the run's folders.
bool cpp_beside(const std::unordered_set<std::string>& folders, std::string_view path);

/// Blanks the stored hash of every stored ".h" file whose folder decides otherwise now than the
/// stored paths did: such a header is read, parsed and written again though its text is the same.
void forget_relanguaged_headers(const std::unordered_set<std::string>& found_folders,
                                StoredHashes& stored);

}  // namespace tw::index::run
