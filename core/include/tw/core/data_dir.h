// The data folder of a repository (index.db, memory.db): always inside the repository root, so
// that a cloned repository's configuration cannot point the program at another folder's files.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string_view>

namespace tw {

/// What the error of a data folder that is a link says after its path (its os_error is ELOOP).
inline constexpr std::string_view kLinkedDataDir =
    "is a link; the index and memory are never kept through a link";

/// The error of the data folder `folder` that is a link.
Error linked_data_dir_error(const std::filesystem::path& folder);

/// Whether `error` is that of a data folder that is a link.
bool is_linked_data_dir(const Error& error);

/// Creates the data folder with its parents and returns its absolute path without links:
/// `data_dir` (relative to `root`, or absolute) when it resolves inside the root and below it and
/// is no link itself, otherwise (outside, the root itself, a link) the default ".tarn-wick" after
/// one WARN. An Io error whose message names the folder when it cannot be created (a part of it
/// is a regular file, no permission), or `kLinkedDataDir` when ".tarn-wick" is a link: that is
/// left as it is, and nothing is created.
Result<std::filesystem::path> prepare_data_dir(const std::filesystem::path& root,
                                               std::string_view data_dir);

/// The folder `prepare_data_dir` would use, found without creating anything or logging: absolute,
/// its existing parts without links. An Io error when the root cannot be opened or a part of the
/// path cannot be resolved (a missing middle folder, a loop of links), or `kLinkedDataDir`.
Result<std::filesystem::path> locate_data_dir(const std::filesystem::path& root,
                                              std::string_view data_dir);

/// The files of the data folder, each named here only.
namespace data_files {

/// The index database.
std::filesystem::path index_db(const std::filesystem::path& data_dir);
/// The session memory database.
std::filesystem::path memory_db(const std::filesystem::path& data_dir);

}  // namespace data_files

}  // namespace tw
