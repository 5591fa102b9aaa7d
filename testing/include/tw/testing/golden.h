// Golden files: expected output kept beside the tests. For tests only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tw::testing {

/// The text of the golden file at `path`, to compare `actual` with; none when it cannot be read
/// (a missing golden file is a failure, not an empty expectation). With TW_UPDATE_GOLDEN=1 in the
/// environment the file is first rewritten with `actual`.
std::optional<std::string> golden_text(const std::filesystem::path& path, std::string_view actual);

}  // namespace tw::testing
