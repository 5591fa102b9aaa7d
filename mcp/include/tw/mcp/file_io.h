// Whole-file reads and crash-safe whole-file writes for the console commands.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::cli {

/// The file's bytes when they are valid UTF-8; an Io error (or "stream did not contain valid
/// UTF-8") otherwise.
Result<std::string> read_text_file(const std::filesystem::path& path);

/// Replaces the file with `content` through a temporary file in the same folder and a rename, so
/// a failure never leaves a half-written file. The error is the system's text.
Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view content);

}  // namespace tw::cli
