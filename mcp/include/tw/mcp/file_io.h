// Crash-safe whole-file writes for the console commands (reads: tw/core/file_io.h).
#pragma once

#include "tw/core/error.h"
#include "tw/core/file_io.h"
#include "tw/core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::cli {

/// Replaces the file with `content` through a temporary file in the same folder and a rename, so
/// a failure never leaves a half-written file. The error is the system's text.
Result<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                std::string_view content);

}  // namespace tw::cli
