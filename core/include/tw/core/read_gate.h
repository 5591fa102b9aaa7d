// The read decision as a value: the index makes it (`index::read_gate`), the reader of repository
// files asks it before every read (`search::RepoFiles`). A gate is copied freely and called from
// any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

/// Why a root-relative path must not be read (a secret file, an ignored one), or none when it
/// may; called before every read, from any thread.
using ReadGate = std::function<std::optional<std::string>(std::string_view rel)>;

}  // namespace tw
