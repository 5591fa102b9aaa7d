// Golden files: expected output kept beside the tests. For tests only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tw::testing {

/// The text of the golden file at `path` (empty when it is missing), to compare `actual` with.
/// With TW_UPDATE_GOLDEN=1 in the environment the file is first rewritten with `actual`.
std::string golden_text(const std::filesystem::path& path, std::string_view actual);

}  // namespace tw::testing
