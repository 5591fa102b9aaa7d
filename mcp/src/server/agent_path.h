// Paths that agents (and people) name: relative to the repository root, or absolute. An absolute
// path inside the root's real location stands for its root-relative form; the file-access layer
// then keeps every read inside the root.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"
#include "tw/core/safe_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw::mcp {

/// The root-relative form of an absolute `path` below `canonical_root`; none when it lies
/// elsewhere (the root itself included).
std::optional<std::string> relative_to_root(std::string_view canonical_root, std::string_view path);

/// The root-relative path of a path an agent gave: a relative one unchanged, an absolute one
/// inside the root in its relative form. Another absolute path is refused with the Io error
/// `safe_file::kOutsideRoot`.
Result<std::string> agent_relative_path(const safe_file::Root& root, std::string_view path);

}  // namespace tw::mcp
