// Whole-file reads of text files (configuration, sources, CLAUDE.md). Any thread.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string>

namespace tw {

/// The file's bytes when they are valid UTF-8; otherwise an Io error whose message is the
/// system's text ("Is a directory (os error 21)") or "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

}  // namespace tw
