// Writing a whole buffer to a file descriptor: the one loop over partial and interrupted writes.
// Safe on any thread; the descriptor's own rules apply to writers that share it.
#pragma once

#include "tw/core/error.h"
#include "tw/core/result.h"

#include <string_view>

namespace tw {

/// Writes every byte of `bytes` to `fd`, going on after a partial write and retrying an
/// interrupted one. An Io error with the system's error number when a write fails; the bytes
/// before it stay written.
Result<void> write_all(int fd, std::string_view bytes);

}  // namespace tw
